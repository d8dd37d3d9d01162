// Reads the plug-in's PiPL and version block with the calls a host and Explorer make on the loaded module.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/windows/ProbeFiles.h"
#include "tests/windows/ResourceProbe.h"

namespace udn::probe {
namespace {

// The PiPL's place in the module, where the host looks for it.
const char* const PIPL_TYPE = "PIPL";
constexpr WORD PIPL_ID = 16000;

// Called by EnumResourceLanguagesA once per language, before that call returns, so list can carry
// the address of the caller's local vector.
BOOL CALLBACK collectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list)
{
    reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
    // TRUE keeps the enumeration going; FALSE would end it after the first language and hide any
    // further ones.
    return TRUE;
}

// Writes the language list before looking up the resource itself, so pipl_languages.txt exists,
// though empty, even when the PiPL is absent and the probe then fails.
bool probePipl(HMODULE module, const std::string& folder, std::string& error)
{
    std::vector<WORD> languages;
    // Fails when the resource is absent; the list then stays empty and says so.
    EnumResourceLanguagesA(module, PIPL_TYPE, MAKEINTRESOURCEA(PIPL_ID), collectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    std::string languageText;
    for (WORD language : languages) {
        languageText += std::to_string(language) + "\n";
    }
    if (!writeFile(folder, "pipl_languages.txt", languageText)) {
        error = "cannot write pipl_languages.txt";
        return false;
    }

    // Takes the name before the type, the reverse of EnumResourceLanguagesA above. No language is
    // given here, so the system picks one if there are several; the language list shows whether it
    // had a choice.
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(PIPL_ID), PIPL_TYPE);
    if (found == nullptr) {
        error = "FindResource found no PIPL 16000 (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // The handle and the locked pointer refer to the module's own mapped image: nothing has to be
    // freed, but the bytes last only while the module stays loaded.
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(module, found);
    if (bytes == nullptr || size == 0) {
        error = "LoadResource or SizeofResource failed for PIPL 16000";
        return false;
    }
    // The explicit size keeps zero bytes inside the binary resource, where a plain C string would
    // end at the first one.
    if (!writeFile(folder, "pipl.bin", std::string(static_cast<const char*>(bytes), size))) {
        error = "cannot write pipl.bin";
        return false;
    }
    return true;
}

std::string versionNumber(DWORD high, DWORD low)
{
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) +
           "." + std::to_string(LOWORD(low));
}

bool probeVersion(HMODULE module, const std::string& folder, std::string& error)
{
    char path[MAX_PATH] = {};
    const DWORD pathLength = GetModuleFileNameA(module, path, MAX_PATH);
    // A path that does not fit is cut off and reported with the buffer size as its length, so a
    // result of MAX_PATH counts as failure too.
    if (pathLength == 0 || pathLength >= MAX_PATH) {
        error = "GetModuleFileName failed";
        return false;
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0) {
        error = "the module has no version resource (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path, 0, size, block.data())) {
        error = "GetFileVersionInfo failed";
        return false;
    }

    std::string text;
    void* value = nullptr;
    UINT length = 0;
    // The root query yields the fixed block. This and the later queries return pointers into
    // block, which must therefore stay alive and unresized until the text is built.
    if (!VerQueryValueA(block.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
        error = "the version resource has no fixed file information";
        return false;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    text += "signature " + hex32(fixed->dwSignature) + "\n";
    text += "file_version " + versionNumber(fixed->dwFileVersionMS, fixed->dwFileVersionLS) + "\n";
    text += "product_version " + versionNumber(fixed->dwProductVersionMS, fixed->dwProductVersionLS) + "\n";
    text += "flags_mask " + hex32(fixed->dwFileFlagsMask) + "\n";
    text += "flags " + hex32(fixed->dwFileFlags) + "\n";
    text += "os " + hex32(fixed->dwFileOS) + "\n";
    text += "type " + hex32(fixed->dwFileType) + "\n";
    text += "subtype " + hex32(fixed->dwFileSubtype) + "\n";

    if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length)) {
        const auto* pairs = static_cast<const WORD*>(value);
        // length counts bytes and a translation is two WORDs, language then code page: 4 bytes
        // make 2 WORDs and one pass. An incomplete last pair is left out.
        for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) {
            text += "translation " + hex32(pairs[i]) + " " + hex32(pairs[i + 1]) + "\n";
        }
    }

    // The keys a host or Explorer shows; a missing one is written as absent rather than skipped.
    const char* const keys[] = {"CompanyName",      "FileDescription", "FileVersion",   "InternalName",
                                "OriginalFilename", "ProductName",     "ProductVersion"};
    for (const char* key : keys) {
        // The table name is the language 0409 followed by the code page 04B0, both in hex; strings
        // stored under any other pair come out as absent.
        const std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
        if (VerQueryValueA(block.data(), query.c_str(), &value, &length) && value != nullptr) {
            text += std::string("string ") + key + "=" + static_cast<const char*>(value) + "\n";
        } else {
            text += std::string("string ") + key + " absent\n";
        }
    }
    if (!writeFile(folder, "version.txt", text)) {
        error = "cannot write version.txt";
        return false;
    }
    return true;
}

}  // namespace

bool probeResources(const void* addressInPlugin, const std::string& folder, std::string& error)
{
    // The module that holds the entry point the host resolved, so the resources read are the plug-in's own.
    HMODULE module = nullptr;
    // With the from-address flag the second argument is an address inside the module, not a name.
    // The reference count stays unchanged, so there is nothing to release, and the caller must
    // keep the plug-in loaded throughout.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(addressInPlugin), &module)) {
        error = "GetModuleHandleEx found no module for the entry point";
        return false;
    }
    // The version block is read only after the PiPL succeeds, so error holds the first failure and
    // version.txt is not written after one.
    return probePipl(module, folder, error) && probeVersion(module, folder, error);
}

}  // namespace udn::probe

// Suites are fetched under a lock and kept for the process: a host may load the plug-in again on another thread
// while a render reads the suites it was given.
#include "ofx/OfxSuites.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace udn {
namespace {

// One host and what it answered. An incomplete record is kept as well, so a host that lacks a
// needed suite is refused again without being asked again.
struct HostRecord {
    OfxHost* host = nullptr;
    OfxSuites suites;
    bool complete = false;
};

// Atomic because setOfxHost writes it without taking fetchLock.
std::atomic<OfxHost*> currentHost{nullptr};
std::mutex fetchLock;

// Every host seen so far, each fetched once; records are never freed, so a pointer handed out stays valid.
std::vector<std::unique_ptr<HostRecord>>& records()
{
    // The list is allocated and never deleted, so it is still there while other statics are
    // destroyed at exit. It holds pointers to the records: when the vector grows, only those
    // pointers move and the addresses of the suites stay the same.
    static auto* const all = new std::vector<std::unique_ptr<HostRecord>>;
    return *all;
}

template <class Suite>
const Suite* fetch(OfxHost* host, const char* name, int version)
{
    // The cast is unchecked: Suite must be the record that belongs to this name and version.
    return static_cast<const Suite*>(host->fetchSuite(host->host, name, version));
}

}  // namespace

void setOfxHost(OfxHost* host)
{
    // Release pairs with the acquire in ofxSuites, so whatever this thread wrote to the host
    // record beforehand is visible to the thread that reads the pointer.
    currentHost.store(host, std::memory_order_release);
}

const OfxSuites* ofxSuites()
{
    // Read once into a local, so a host set meanwhile cannot mix its suites into this record.
    OfxHost* host = currentHost.load(std::memory_order_acquire);
    if (host == nullptr) return nullptr;
    // Held across the search and the fetch, so two threads cannot both add a record for the same
    // host. The mutex is not recursive: a fetchSuite that called back into ofxSuites on this
    // thread would deadlock.
    const std::lock_guard<std::mutex> hold(fetchLock);
    for (const auto& record : records()) {
        if (record->host == host) return record->complete ? &record->suites : nullptr;
    }
    auto record = std::make_unique<HostRecord>();
    record->host = host;
    // Without fetchSuite the record is still stored, with complete left false.
    if (host->fetchSuite != nullptr) {
        OfxSuites& s = record->suites;
        s.props = fetch<OfxPropertySuiteV1>(host, kOfxPropertySuite, 1);
        s.effects = fetch<OfxImageEffectSuiteV1>(host, kOfxImageEffectSuite, 1);
        s.params = fetch<OfxParameterSuiteV1>(host, kOfxParameterSuite, 1);
        s.threads = fetch<OfxMultiThreadSuiteV1>(host, kOfxMultiThreadSuite, 1);
        s.messages = fetch<OfxMessageSuiteV2>(host, kOfxMessageSuite, 2);
        s.messageVersion = 2;
        // A version 1 table is read through the version 2 type. messageVersion then keeps callers
        // off the two later members, which lie past the end of such a table.
        if (s.messages == nullptr) {
            s.messages = fetch<OfxMessageSuiteV2>(host, kOfxMessageSuite, 1);
            s.messageVersion = 1;
        }
        // Threads and messages do not count here, so their users must test them for null.
        record->complete = s.props != nullptr && s.effects != nullptr && s.params != nullptr;
    }
    records().push_back(std::move(record));
    const HostRecord& kept = *records().back();
    return kept.complete ? &kept.suites : nullptr;
}

bool getInt(const OfxSuites& s, OfxPropertySetHandle set, const char* name, int index, int& value)
{
    if (set == nullptr || s.props->propGetInt == nullptr) return false;
    // The host writes into a local, so value stays untouched even if the host stores something
    // before it answers an error.
    int v = 0;
    if (s.props->propGetInt(set, name, index, &v) != kOfxStatOK) return false;
    value = v;
    return true;
}

bool getDouble(const OfxSuites& s, OfxPropertySetHandle set, const char* name, int index, double& value)
{
    if (set == nullptr || s.props->propGetDouble == nullptr) return false;
    double v = 0.0;
    if (s.props->propGetDouble(set, name, index, &v) != kOfxStatOK) return false;
    value = v;
    return true;
}

bool getString(const OfxSuites& s, OfxPropertySetHandle set, const char* name, int index, std::string& value)
{
    if (set == nullptr || s.props->propGetString == nullptr) return false;
    char* v = nullptr;
    // A null string counts as a failure even with kOfxStatOK, because assigning null to a
    // std::string is undefined. The assignment below copies the text, so value does not depend on
    // the host's buffer.
    if (s.props->propGetString(set, name, index, &v) != kOfxStatOK || v == nullptr) return false;
    value = v;
    return true;
}

bool getPointer(const OfxSuites& s, OfxPropertySetHandle set, const char* name, int index, void*& value)
{
    if (set == nullptr || s.props->propGetPointer == nullptr) return false;
    void* v = nullptr;
    if (s.props->propGetPointer(set, name, index, &v) != kOfxStatOK) return false;
    // Unlike getString, a null answered with kOfxStatOK is passed on: true does not promise a
    // usable pointer.
    value = v;
    return true;
}

// Element by element: a host that keeps fewer elements than asked answers an error for the missing one.
bool getRectI(const OfxSuites& s, OfxPropertySetHandle set, const char* name, OfxRectI& value)
{
    int v[4];
    for (int i = 0; i < 4; ++i) {
        if (!getInt(s, set, name, i, v[i])) return false;
    }
    // Assigned only after all four reads: if the third fails, value keeps its old corners and not
    // a mixture.
    value = OfxRectI{v[0], v[1], v[2], v[3]};
    return true;
}

bool getRectD(const OfxSuites& s, OfxPropertySetHandle set, const char* name, OfxRectD& value)
{
    double v[4];
    for (int i = 0; i < 4; ++i) {
        if (!getDouble(s, set, name, i, v[i])) return false;
    }
    value = OfxRectD{v[0], v[1], v[2], v[3]};
    return true;
}

bool getPointD(const OfxSuites& s, OfxPropertySetHandle set, const char* name, OfxPointD& value)
{
    double x = 0.0;
    double y = 0.0;
    // Both coordinates or neither: renderOfxAction relies on this to keep its scale of 1, 1 when
    // the host gives none.
    if (!getDouble(s, set, name, 0, x) || !getDouble(s, set, name, 1, y)) return false;
    value = OfxPointD{x, y};
    return true;
}

OfxStatus setInt(const OfxSuites& s, OfxPropertySetHandle set, const char* name, int index, int value)
{
    if (set == nullptr || s.props->propSetInt == nullptr) return kOfxStatErrMissingHostFeature;
    return s.props->propSetInt(set, name, index, value);
}

OfxStatus setDouble(const OfxSuites& s, OfxPropertySetHandle set, const char* name, int index, double value)
{
    if (set == nullptr || s.props->propSetDouble == nullptr) return kOfxStatErrMissingHostFeature;
    return s.props->propSetDouble(set, name, index, value);
}

OfxStatus setString(const OfxSuites& s, OfxPropertySetHandle set, const char* name, int index, const char* value)
{
    if (set == nullptr || s.props->propSetString == nullptr) return kOfxStatErrMissingHostFeature;
    return s.props->propSetString(set, name, index, value);
}

void reportError(const OfxSuites& s, OfxImageEffectHandle effect, const char* text)
{
    if (s.messages == nullptr) return;
    // The text goes through "%s": nothing in it is read as a format. A persistent message stays on the effect
    // until a render succeeds; a host without it gets the one message.
    if (s.messageVersion >= 2 && s.messages->setPersistentMessage != nullptr) {
        s.messages->setPersistentMessage(effect, kOfxMessageError, nullptr, "Undulon: %s", text);
    } else if (s.messages->message != nullptr) {
        s.messages->message(effect, kOfxMessageError, nullptr, "Undulon: %s", text);
    }
}

void clearError(const OfxSuites& s, OfxImageEffectHandle effect)
{
    // A version 1 host has only passing messages, so there is nothing to take back.
    if (s.messages != nullptr && s.messageVersion >= 2 && s.messages->clearPersistentMessage != nullptr) {
        s.messages->clearPersistentMessage(effect);
    }
}

}  // namespace udn

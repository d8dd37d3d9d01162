// Writes the editors' descriptions of the frei0r plug-in into a folder, at build time:
//   DIR/kdenlive/frei0r_undulon.xml, DIR/shotcut/undulon/meta.qml, DIR/shotcut/undulon/ui.qml
// Exit status 1, saying why, when a file cannot be written.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "frei0r/editors/EditorControls.h"

namespace {

bool write(const std::filesystem::path& path, const std::string& text)
{
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out.fail()) {
        std::fprintf(stderr, "undulon-editor-descriptions: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: undulon-editor-descriptions DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const bool written = write(dir / "kdenlive" / "frei0r_undulon.xml", udn::kdenliveEffect()) &&
                         write(dir / "shotcut" / "undulon" / "meta.qml", udn::shotcutMeta()) &&
                         write(dir / "shotcut" / "undulon" / "ui.qml", udn::shotcutUi());
    return written ? 0 : 1;
}

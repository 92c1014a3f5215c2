// Fuzz target for the XML reader and the two readers built on it.
//
// The first input byte picks the path:
//   0: bytes decoded like a file, parsed, walked completely, then edited; when the input was well
//      formed, the edited index must walk the same as a fresh parse of the edited text;
//   1: the bytes as a device catalogue file (catalogue, update address, presence test);
//   2: the bytes as a keyboard layout file (full read and key reload);
//   3: the bytes through LoadFile, Parse and SaveFile, and the saved file read back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/device_catalogue.h"
#include "files/keyboard_layout.h"
#include "files/xml_document.h"
#include "files/xml_text_codec.h"

using namespace brevant;

namespace {

const std::string& ScratchPath(const char* suffix) {
    static std::string paths[2];
    std::string& path = paths[suffix[0] == 'o' ? 1 : 0];
    if (path.empty()) path = "/tmp/brevant-fuzz-" + std::to_string(::getpid()) + "-" + suffix;
    return path;
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

// Every element in document order with its depth, name and "a" attribute.
std::u16string Walk(XmlDocument& doc) {
    std::u16string out;
    doc.ResetCursor();
    int depth = 0;
    while (true) {
        if (doc.FindElement(u"")) {
            out += std::u16string(size_t(depth), u' ');
            out += doc.CurrentName();
            out += u'|';
            out += doc.GetAttribute(u"a");
            out += u'\n';
            if (!doc.EnterElement()) std::abort();
            ++depth;
        } else {
            if (depth == 0) break;
            if (!doc.LeaveElement()) std::abort();
            --depth;
        }
    }
    return out;
}

void FuzzDocument(const uint8_t* data, size_t size) {
    std::u16string log;
    std::string encoding;
    const std::u16string text =
        DecodeXmlBytes(std::string_view(reinterpret_cast<const char*>(data), size), log, &encoding);
    XmlDocument doc;
    doc.SetText(text);
    const bool wellFormed = doc.Parse();
    Walk(doc);

    // Edit: a child into the first element of the root, an attribute on it and on the root.
    doc.ResetCursor();
    if (doc.FindElement(u"")) {
        doc.EnterElement();
        doc.FindElement(u"");
        doc.AddElement(u"fz");
        doc.SetAttribute(u"a", u"<&'\">");
        doc.EnterElement();
        doc.AddElement(u"inner");
        doc.LeaveElement();
        doc.LeaveElement();
        doc.SetAttribute(u"a", u"root");
        doc.SetAttribute(u"a", u"again");
    } else {
        doc.AddElement(u"fz");
        doc.SetAttribute(u"a", u"1");
    }
    if (wellFormed) {
        const std::u16string edited = Walk(doc);
        XmlDocument fresh;
        fresh.SetText(doc.Text());
        if (!fresh.Parse()) std::abort();
        if (Walk(fresh) != edited) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0] % 4;
    ++data;
    --size;
    switch (mode) {
        case 0:
            FuzzDocument(data, size);
            break;
        case 1: {
            const std::string& path = ScratchPath("in.xml");
            WriteBytes(path, data, size);
            const DeviceCatalogue catalogue = LoadDeviceCatalogue(path);
            ReadUpdateAddress(path);
            if (DeviceCataloguePresent(path) != true && !catalogue.entries.empty()) std::abort();
            break;
        }
        case 2: {
            const std::string& path = ScratchPath("in.xml");
            WriteBytes(path, data, size);
            const KeyboardLayout layout = LoadKeyboardLayout(path);
            const KeyboardLayout keys = ReloadLayoutKeys(path);
            if (keys.keys.size() != layout.keys.size()) std::abort();
            for (const auto& [code, index] : layout.key_index_map) {
                if (index <= 0 || layout.LightIndex(code) <= 0) std::abort();
            }
            break;
        }
        case 3: {
            const std::string& in = ScratchPath("in.xml");
            const std::string& out = ScratchPath("out.xml");
            WriteBytes(in, data, size);
            XmlDocument doc;
            if (!doc.LoadFile(in)) break;
            doc.Parse();
            if (!doc.SaveFile(out)) std::abort();
            XmlDocument back;
            if (!back.LoadFile(out)) std::abort();
            break;
        }
    }
    return 0;
}

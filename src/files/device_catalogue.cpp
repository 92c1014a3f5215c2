/*
 * Reads the device catalogue XML: the supported devices, a list of picture files, the three
 * main-window buttons and the software update address. Every reader starts with OpenCatalogue and
 * then walks the document with XmlDocument's element cursor, entering a section, reading its
 * children and leaving it again. A file that cannot be loaded or parsed, or that lacks the root,
 * yields an empty catalogue, an empty address or false.
 */
#include "files/device_catalogue.h"

#include "files/number_text.h"
#include "files/xml_document.h"

namespace brevant {
namespace {

// Loads, parses and enters the root "device.config"; false when any step fails.
bool OpenCatalogue(const std::string& path, XmlDocument& doc) {
    return doc.LoadFile(path) && doc.Parse() && doc.FindElement(u"device.config");
}

void ReadButton(XmlDocument& doc, CatalogueButton& button) {
    button.found = true;
    // Any nonzero number, such as show="2", makes the button visible.
    button.visible = ParseDecimalText(doc.GetAttribute(u"show")) != 0;
    button.data = doc.GetAttribute(u"data");
}

}  // namespace

std::string DeviceCataloguePath(const std::string& programFolder) {
    // Plain concatenation, so programFolder must already end with a path separator.
    return programFolder + kDeviceCatalogueFileName;
}

DeviceCatalogue LoadDeviceCatalogue(const std::string& path) {
    DeviceCatalogue catalogue;
    XmlDocument doc;
    // On failure the default catalogue is returned: no entries, no pictures and no button marked
    // found.
    if (!OpenCatalogue(path, doc)) return catalogue;
    doc.EnterElement();

    if (doc.FindElement(u"Singledevice.info")) {
        doc.EnterElement();
        while (doc.FindElement(u"device")) {
            CatalogueEntry entry;
            entry.name = doc.GetAttribute(u"name");
            entry.type = ParseDecimalText(doc.GetAttribute(u"type"));
            // vid and pid are read as hexadecimal, unlike type.
            entry.vid = ParseHexPrefix(doc.GetAttribute(u"vid"));
            entry.pid = ParseHexPrefix(doc.GetAttribute(u"pid"));
            entry.product_name = doc.GetAttribute(u"product_name");
            entry.identify = doc.GetAttribute(u"identify");
            entry.image = doc.GetAttribute(u"image");
            entry.image_none = doc.GetAttribute(u"image_none");
            catalogue.entries.push_back(std::move(entry));
        }
        // Leaving returns the cursor to the root's level, so the following sections are searched
        // as its siblings.
        doc.LeaveElement();
    }

    if (doc.FindElement(u"image.page")) {
        doc.EnterElement();
        while (doc.FindElement(u"file")) catalogue.pictures.push_back(doc.GetAttribute(u"path"));
        doc.LeaveElement();
    }

    if (doc.FindElement(u"main.button")) {
        doc.EnterElement();
        if (doc.FindElement(u"user")) {
            ReadButton(doc, catalogue.user);
            catalogue.user.visible = false;  // "show" has no effect for the user target
        }
        if (doc.FindElement(u"website")) ReadButton(doc, catalogue.website);
        if (doc.FindElement(u"store")) ReadButton(doc, catalogue.store);
        doc.LeaveElement();
    }
    return catalogue;
}

std::u16string ReadUpdateAddress(const std::string& path) {
    XmlDocument doc;
    // Each step short-circuits, so a missing upgrade.url or software element gives an empty
    // address.
    if (!OpenCatalogue(path, doc) || !doc.EnterElement() || !doc.FindElement(u"upgrade.url") ||
        !doc.EnterElement() || !doc.FindElement(u"software"))
        return {};
    return doc.GetAttribute(u"url");
}

bool DeviceCataloguePresent(const std::string& path) {
    XmlDocument doc;
    return OpenCatalogue(path, doc);
}

}  // namespace brevant

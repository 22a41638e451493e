// Every lookup in the program's resource table, in one place.
#include "framework/dialog/resources.h"

#include <QIcon>
#include <QPixmap>
#include <map>

namespace {
const ResourceTable* g_resources = nullptr;
const ResourceTable kNoResources = {};
}  // namespace

void AfxRegisterResources(const ResourceTable& resources) { g_resources = &resources; }

const ResourceTable& AfxGetResources() { return g_resources ? *g_resources : kNoResources; }

const DlgTemplate* AfxFindDialog(UINT id)
{
    for (const DlgTemplate& tmpl : AfxGetResources().dialogs)
        if (tmpl.id == id) return &tmpl;
    return nullptr;
}

const VersionInfo& AfxGetVersionInfo()
{
    static const VersionInfo kNoVersion = {{}, {}, "", "", "", "", "", "", "", ""};
    const VersionInfo* version = AfxGetResources().version;
    return version ? *version : kNoVersion;
}

HICON AfxLoadIcon(UINT id)
{
    // Loaded once and kept: an icon handle stays valid for the life of the process.
    static auto* cache = new std::map<UINT, QIcon>;  // outlives the toolkit's teardown
    if (auto it = cache->find(id); it != cache->end()) return &it->second;
    for (const IconResource& res : AfxGetResources().icons) {
        if (res.id != id) continue;
        QIcon icon;
        for (const IconImage& image : res.images) {
            QPixmap pixmap;
            if (pixmap.loadFromData(image.png.data(), static_cast<uint>(image.png.size()), "PNG"))
                icon.addPixmap(pixmap);
        }
        return &cache->emplace(id, icon).first->second;
    }
    return nullptr;
}

std::string AfxLoadString(UINT id)
{
    for (const StringResource& s : AfxGetResources().strings)
        if (s.id == id) return s.text;
    return {};
}

const char* AfxGetHelpText()
{
    const char* text = AfxGetResources().helpText;
    return text ? text : "";
}

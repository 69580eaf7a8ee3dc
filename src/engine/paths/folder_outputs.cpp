/*
 * Keeps one work folder per parent folder, opened on first request and then reused. The lock spans
 * lookup and opening, so two threads cannot open the same one twice.
 */
#include "engine/paths/folder_outputs.hpp"

#include "engine/types/text.hpp"

namespace parvula {

Result<const RunOutput*> FolderOutputs::beside(const std::string& path) {
    auto name = file_name_of(path);
    const auto length = static_cast<std::size_t>(name.data() - path.data());
    // The key keeps its slash: "x/a.jpg" gives "x/", "a.jpg" gives "./".
    const std::string folder = length == 0 ? std::string("./") : path.substr(0, length);
    std::lock_guard lock(m_);
    auto& slot = outputs_[folder];
    if (!slot) {
        auto opened = RunOutput::open(folder);
        if (!opened) {
            outputs_.erase(folder);
            return fail(opened.error());
        }
        slot = std::make_unique<RunOutput>(std::move(*opened));
    }
    return static_cast<const RunOutput*>(slot.get());
}

}  // namespace parvula

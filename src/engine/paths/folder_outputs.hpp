#pragma once
// A replacing run's work folders: one in each folder whose originals it replaces, made when
// the first result of that folder is due, and gone with this object.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/paths/run_output.hpp"

namespace parvula {

class FolderOutputs {
public:
    // The work folder beside the file at `path`. It lives as long as this object. Safe to
    // call from the run's encoding threads at once.
    Result<const RunOutput*> beside(const std::string& path);

private:
    std::mutex m_;
    std::map<std::string, std::unique_ptr<RunOutput>> outputs_;
};

}  // namespace parvula

// Writing the object model as a new project (.kv2) in the record container.
#pragma once

#include "common/recordformat/recordformat.h"
#include "translator/objects.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace corvane {

// The whole new project file: the "kv2" record of the project. reportBytes
// is told the old bytes of each page picture as it is written (the reader
// left them out of its progress).
void WriteNewProject(const ProjectModel& model, int ansiCodePage, recordformat::ByteSink& sink,
                     const std::function<void(uint64_t)>& reportBytes = {});

} // namespace corvane

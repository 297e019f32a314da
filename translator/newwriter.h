// Writing the object model as a new project (.kv2) in the record container.
#pragma once

#include "common/recordformat/recordformat.h"
#include "translator/objects.h"

#include <cstdint>
#include <vector>

namespace corvane {

// The whole new project file: the "kv2" record of the project.
void WriteNewProject(const ProjectModel& model, int ansiCodePage, recordformat::ByteSink& sink);

} // namespace corvane

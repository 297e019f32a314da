// Registration of the host primitives, after SetupHostServices.
#pragma once

namespace host {

void RegisterHostPrimitives();

} // namespace host

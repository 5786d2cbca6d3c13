#include "MtlPreview.h"

#include "Brivel/Exception.h"

namespace Brivel::Halvet {

void doMtlPreview(const Io::Path&) { throw Exception("Material preview mode is not supported yet"); }

} // namespace Brivel::Halvet

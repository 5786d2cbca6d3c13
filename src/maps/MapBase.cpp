/*
 * Gives the map classes one inherited export that stops at once and ignores its manager.
 */
#include "maps/MapBase.h"

#include "Brivel/InternalError.h"

namespace Brivel::Halvet {

void MapBase::exportMap(IResourceManager&) const { Detail::throwStopException("maps/Maps", 29); }

} // namespace Brivel::Halvet

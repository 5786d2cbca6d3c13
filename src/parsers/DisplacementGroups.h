#pragma once
// The scene's geometry groups: instances sorted into displacement groups, each built into one core
// geometry group (in parallel when there are several).
#include "Brivel/Vfs.h"
#include "Brivel/Xml.h"
#include "HalvetCore/AnimatedType.h"
#include "HalvetCore/Logger.h"
#include "HalvetCore/Material.h"
#include "StandaloneMaterial.h"

namespace Brivel::Halvet {

class Context;
class IGeometryGroup;

/// The `object` elements of one `geometryGroup`, one displacement list and the instances sharing them.
struct DisplacementGroup {
    struct InstanceGroup {
        struct Instance {
            AnimatedType<AffineTm> transform;
            const void* node = nullptr;
        };
        Stack<Instance> instances;
        /// Material id i of the geometry is set i.
        Stack<IMaterialSet> materialSets;
    };
    Stack<const XmlReaderNode*> objects;
    Stack<StandaloneDisplacementParams> displacement;
    Stack<InstanceGroup> instanceGroups;
    /// The core geometry group it fills.
    int index = 0;
};

/// What reading and building the groups needs of the scene reader.
struct GeometryReading {
    Context& context;
    const XmlValidator& validator;
    Io::Path sceneFile;
    SharedPtr<ILogger> logger;
    SharedPtr<Io::VirtualFileSystem> vfs;
};

/// Whether an instance's displacement list can share a group's geometry: entry i is compared with the
/// group's entry min(i, count - 1): the same map object, and with a map, bounds within 1e-4 and equal
/// water levels.
bool displacementMatches(const Stack<StandaloneDisplacementParams>& instance,
                         const Stack<StandaloneDisplacementParams>& group);

/// Reads one `geometryGroup` element's instances (with their materials and transforms) and places each in
/// the first matching group made for this element, or in a new group appended to `groups`.
void collectGeometryGroup(const GeometryReading& reading, const XmlReaderNode& element,
                          Stack<DisplacementGroup>& groups);

/// Reads the group's objects into its core geometry group, then adds its instances and material sets.
void parseDisplacementGroup(const GeometryReading& reading, const DisplacementGroup& group);

/// Builds every group: on this thread when there are fewer than two, else on the scheduler, returning
/// when all are built (raising the first failure).
void buildDisplacementGroups(const GeometryReading& reading, const Stack<DisplacementGroup>& groups);

} // namespace Brivel::Halvet

/*
 * Sorts the instances of a geometry group element by their displacement lists, then fills one core
 * geometry group for each sorted group. collectGeometryGroup comes first and reads only the XML
 * and the materials; parseDisplacementGroup later loads the objects and adds the instances,
 * finding its core group by the stored index. Instances with different displacement cannot share
 * geometry, so an element with two differing lists has its objects loaded twice. The groups keep
 * pointers into the XML tree, which therefore has to outlive the build.
 */
#include "parsers/DisplacementGroups.h"

#include <cmath>

#include "Brivel/Exception.h"
#include "Brivel/Scheduler.h"
#include "Context.h"
#include "HalvetCore/GeometryGroup.h"
#include "HalvetCore/Scene.h"
#include "parsers/AnimatedValues.h"
#include "parsers/HgeoParser.h"
#include "parsers/MtlParserXml.h"
#include "parsers/ObjParser.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

using namespace XmlKind;

template <> struct EnumDef<VolumeFractalData::Type> {
    static constexpr EnumItem mData[] = {{0, "Mandelbulb"}, {1, "Mandelbox"}, {2, "Texmap"}};
};

namespace {

const Stack<AllowedChild> GEOMETRY_GROUP_CHILDREN = {
    {"instance", 1, XML_UNBOUNDED, CHILDREN},
    {"object", 1, XML_UNBOUNDED, 0},
};
const Stack<AllowedChild> INSTANCE_CHILDREN = {
    {"transform", 1, XML_UNBOUNDED, 0},
    {"material", 1, XML_UNBOUNDED, 0},
};
const Stack<AllowedChild> SPHERE_CHILDREN = {
    {"materialId", 1, 1, INTEGER},
};
const Stack<AllowedChild> VOLUME_FRACTAL_CHILDREN = {
    {"materialId", 1, 1, TEXT_PRESENT | INTEGER},
    {"type", 1, 1, TEXT_PRESENT | TEXT},
    {"iterations", 0, 1, TEXT_PRESENT | INTEGER},
    {"rayMarchingSteps", 0, 1, TEXT_PRESENT | INTEGER},
    {"mandelbox", 0, 1, 0},
    {"mandelbulb", 0, 1, 0},
};

// Bounds are compared with a tolerance, the map and the water level exactly: a min of 0 matches
// 0.00005 but not 0.001.
bool sameEntry(const StandaloneDisplacementParams& a, const StandaloneDisplacementParams& b) {
    if (a.map != b.map) return false;
    // Two entries without a map match whatever their bounds, because HgeoParser::toDisplacement
    // ignores the bounds when there is no map.
    if (!a.map) return true;
    const float tolerance = 1e-4f;
    return !(std::fabs(a.min - b.min) > tolerance) && !(std::fabs(a.max - b.max) > tolerance) &&
           a.waterLevel == b.waterLevel;
}

void readSphere(const GeometryReading& r, const XmlReaderNode& object, IGeometryGroup& group) {
    r.validator.validateChildren(object, SPHERE_CHILDREN);
    r.validator.validateNode(object, CHILDREN);
    SphereData sphere;
    tryGetValue<int>(object.getChild("materialId"), sphere.materialId);
    group.addPrimitive(sphere);
}

void readVolumeFractal(const GeometryReading& r, const XmlReaderNode& object, IGeometryGroup& group) {
    r.validator.validateChildren(object, VOLUME_FRACTAL_CHILDREN);
    r.validator.validateNode(object, CHILDREN);
    VolumeFractalData fractal;
    tryGetValue<int>(object.getChild("materialId"), fractal.materialId);
    tryGetValue<int>(object.getChild("iterations"), fractal.iterations);
    tryGetValue<int>(object.getChild("rayMarchingSteps"), fractal.rayMarchingSteps);
    // The dereference relies on the child table checked above, which asks for exactly one type
    // element; the other numbers are optional or have a default to fall back on.
    fractal.type = loadEnum<VolumeFractalData::Type>(*object.getChild("type"), r.validator, "fractal type");
    // Both parameter blocks are read whatever the type is, so a Mandelbox may carry a mandelbulb
    // block as well.
    for (const XmlReaderNode* bulb : object.getAllChildren("mandelbulb"))
        tryGetValue<int>(bulb->getChild("powFactor"), fractal.powFactor);
    for (const XmlReaderNode* box : object.getAllChildren("mandelbox")) {
        tryGetValue<float>(box->getChild("r"), fractal.r);
        tryGetValue<float>(box->getChild("s"), fractal.s);
        tryGetValue<float>(box->getChild("f"), fractal.f);
    }
    // No scene element gives a map: the renderer draws nothing for such a fractal.
    if (fractal.type == VolumeFractalData::Type::Texmap && !fractal.map && r.logger)
        r.logger->logMsg(
            LogMsg{LOG_KIND_MESSAGE, "Warning: a volume fractal of type 'Texmap' has no map and renders empty" +
                                         r.validator.placeOf(object)});
    group.addPrimitive(fractal);
}

} // namespace

bool displacementMatches(const Stack<StandaloneDisplacementParams>& instance,
                         const Stack<StandaloneDisplacementParams>& group) {
    // Handled apart because size() - 1 below is unsigned and would wrap around for an empty group.
    if (group.empty()) return instance.empty();
    // The last group entry stands for all higher slots. With a group of [A, B], an instance of [A,
    // B, B] matches, since slot 2 is compared with entry min(2, 1) = 1; with a group of [A], an
    // instance of [A, B] fails at slot 1.
    for (std::size_t i = 0; i < instance.size(); ++i)
        if (!sameEntry(instance[i], group[std::min(i, group.size() - 1)])) return false;
    return true;
}

void collectGeometryGroup(const GeometryReading& r, const XmlReaderNode& element, Stack<DisplacementGroup>& groups) {
    r.validator.validateChildren(element, GEOMETRY_GROUP_CHILDREN);
    r.validator.validateNode(element, CHILDREN | NO_ATTRIBUTES);
    const Stack<const XmlReaderNode*> objects = element.getAllChildren("object");
    MtlParserXml materials(r.sceneFile, r.logger, r.context.nodeNaming, r.context.mapLibrary, r.context.materialLibrary,
                           r.vfs);
    // Groups of earlier elements hold other objects, so the search below starts here: with three
    // groups already collected, only index 3 and up can match.
    const std::size_t first = groups.size();
    for (const XmlReaderNode* instance : element.getAllChildren("instance")) {
        r.validator.validateChildren(*instance, INSTANCE_CHILDREN);
        r.validator.validateNode(*instance, CHILDREN);
        DisplacementGroup::InstanceGroup placed;
        Stack<StandaloneDisplacementParams> displacement;
        for (const XmlReaderNode* m : instance->getAllChildren("material")) {
            StandaloneMaterial material = materials.parseMaterial(r.validator, m);
            // Both lists grow by one for each material, so slot i of the displacement list and
            // material set i belong to the same material id. The set list keeps only the
            // IMaterialSet part, which is why the displacement is saved separately.
            displacement.push_back(material.displacement);
            placed.materialSets.push_back(static_cast<const IMaterialSet&>(material));
        }
        for (const XmlReaderNode* t : instance->getAllChildren("transform")) {
            DisplacementGroup::InstanceGroup::Instance copy;
            if (!tryGetValue(t, copy.transform)) r.validator.fail(*t, "Incorrect TM declaration in an instance");
            String name;
            if (t->tryGetAttribute("name", name)) copy.node = r.context.nodeNaming.getNodeId(name);
            placed.instances.push_back(std::move(copy));
        }
        // Points into groups, so it must be used before anything is appended there; the append
        // below happens only when no target was found.
        DisplacementGroup* target = nullptr;
        for (std::size_t g = first; g < groups.size() && !target; ++g)
            if (displacementMatches(displacement, groups[g].displacement)) target = &groups[g];
        if (target) {
            // Only the displacement is shared: the instances bring their own material sets, and
            // the group keeps the displacement list of its first instance.
            target->instanceGroups.push_back(std::move(placed));
        } else {
            DisplacementGroup group;
            group.objects = objects;
            group.displacement = std::move(displacement);
            group.instanceGroups.push_back(std::move(placed));
            // Taken before the append, so it equals the group's position in the list and no two
            // groups fill the same core geometry group.
            group.index = int(groups.size());
            groups.push_back(std::move(group));
        }
    }
}

void parseDisplacementGroup(const GeometryReading& r, const DisplacementGroup& group) {
    IGeometryGroup* group3d = r.context.core->getScene()->getGeometryGroup(group.index);
    for (const XmlReaderNode* object : group.objects) {
        String cls;
        object->tryGetAttribute("class", cls);
        if (cls.equalsCi("sphere")) {
            readSphere(r, *object, *group3d);
        } else if (cls.equalsCi("volumeFractal")) {
            readVolumeFractal(r, *object, *group3d);
        } else if (cls.equalsCi("file")) {
            r.validator.validateNode(*object, TEXT_PRESENT | TEXT);
            const Io::Path path(object->getValue());
            const SharedPtr<ILogger> logger = r.context.core->getLogger();
            // The comparison ignores case, so "OBJ" also reaches ObjParser; any other extension is
            // read as HGeo, with the displacement list.
            if (path.extension().toLower() == String("obj"))
                ObjParser(path, logger, r.vfs).parse(group3d);
            else
                HgeoParser(path, logger, r.vfs).parse(group.displacement, *group3d);
        } else {
            r.validator.fail(*object, "Invalid object type: '" + cls + "'");
        }
    }
    // Geometry read before a file with more time samples stays where it is in the later samples.
    group3d->prepareSamples(0);
    // Every instance of a placed group gets all of that group's material sets, in order, because
    // the position of a set is the material id it serves.
    for (const DisplacementGroup::InstanceGroup& placed : group.instanceGroups) {
        for (const DisplacementGroup::InstanceGroup::Instance& instance : placed.instances) {
            IInstance* added = group3d->addInstance(instance.transform, instance.node, 0);
            for (const IMaterialSet& set : placed.materialSets) added->addMaterial(set);
        }
    }
}

void buildDisplacementGroups(const GeometryReading& r, const Stack<DisplacementGroup>& groups) {
    if (groups.size() < 2) {
        for (const DisplacementGroup& g : groups) parseDisplacementGroup(r, g);
        return;
    }
    // The lambda captures the reading and the groups by reference, so wait() must finish before
    // this function returns.
    auto task = makeSharedPtr<Detail::ParallelForEachTask>(
        0, groups.size(), [&](std::size_t i) { parseDisplacementGroup(r, groups[i]); }, 1);
    Scheduler::highPriorityInstance().submit(task, TaskPriority::High);
    task->wait();
}

} // namespace Brivel::Halvet

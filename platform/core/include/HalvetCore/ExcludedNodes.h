#pragma once
#include <set>

#include "Brivel/Common.h"

namespace Brivel::Halvet {

/// A node's identity, as handed out by the scene's node naming (null = no node).
using NodeId = const void*;

/// A set of scene nodes that is either included (only these) or excluded (all but these).
struct ExcludedNodes {
    /// The identities, ascending, each once.
    std::set<NodeId> nodes;
    /// True: the list names the nodes included; false: the nodes excluded.
    bool included = false;

    /// True when the node is affected by the list.
    bool affects(NodeId node) const { return included ? nodes.count(node) != 0 : nodes.count(node) == 0; }
    bool operator==(const ExcludedNodes&) const = default;
};

} // namespace Brivel::Halvet

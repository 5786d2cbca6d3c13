/*
 * Reads static or time-sampled values through one template, which the three public overloads call
 * with the child name that fits their type. Input is checked in full before the record is touched.
 */
#include "parsers/AnimatedValues.h"

#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

namespace {

template <class T> bool readAnimated(const XmlReaderNode* node, AnimatedType<T>& out, const char* childName) {
    if (!node) return false;
    const int children = node->getNumChildren();
    if (children == 0) {
        T value = out.value;
        if (!fromStr<T>(node->getValue(), value)) return false;
        out.setStatic(value);
        return true;
    }
    // With any child present the element's own text is ignored, and the list must be the sole
    // child.
    if (children != 1) return false;
    const XmlReaderNode* list = node->getFirstChild();
    if (list->getName() != String(childName)) return false;
    String countText;
    int k = 0;
    // The match with the child count also rules out a negative k, which the size casts below rely
    // on.
    if (!list->tryGetAttribute("samples", countText) || !fromStr<int>(countText, k) || k != list->getNumChildren())
        return false;
    const Stack<const XmlReaderNode*> samples = list->children();
    // Every sample is checked before anything is stored, so a failure leaves the record as it was.
    for (const XmlReaderNode* s : samples) {
        // Parsed into a throwaway value just to see whether it reads; the later calls can
        // therefore ignore fromStr's result.
        T scratch{};
        if (!s->getName().equalsCi("sample") || !fromStr<T>(s->getValue(), scratch)) return false;
    }
    // A count of 0 is accepted: the samples go and out.value stays as it was.
    if (k == 0) {
        out.samples.clear();
    } else if (k == 1) {
        // A single sample does not move, so it is stored as a static value.
        T value = out.value;
        fromStr<T>(samples[0]->getValue(), value);
        out.setStatic(value);
    } else {
        out.samples.resize(std::size_t(k)); // keeps the array when the length is the same
        for (int i = 0; i < k; ++i) fromStr<T>(samples[std::size_t(i)]->getValue(), out.samples[std::size_t(i)]);
    }
    return true;
}

} // namespace

bool tryGetValue(const XmlReaderNode* node, AnimatedType<AffineTm>& out) {
    return readAnimated(node, out, "animatedTm");
}
bool tryGetValue(const XmlReaderNode* node, AnimatedType<Pos>& out) { return readAnimated(node, out, "animatedXyz"); }
bool tryGetValue(const XmlReaderNode* node, AnimatedType<Dir>& out) { return readAnimated(node, out, "animatedXyz"); }

} // namespace Brivel::Halvet

#include "xml/XmlReading.h"

namespace tessera {
namespace {

// The road that loads take, and the shortest run they lift.
ReadRoad g_road = ReadRoad::Lifted;
std::size_t g_liftThreshold = DefaultLiftThreshold;
constexpr std::size_t DefaultTreeTextLimit = 2147483647;  // INT_MAX
std::size_t g_treeTextLimit = DefaultTreeTextLimit;

}  // namespace

void SetReadRoad(ReadRoad road) { g_road = road; }
void SetLiftThreshold(std::size_t bytes) { g_liftThreshold = bytes ? bytes : DefaultLiftThreshold; }
void SetTreeTextLimit(std::size_t bytes) { g_treeTextLimit = bytes ? bytes : DefaultTreeTextLimit; }
std::size_t TreeTextLimit() { return g_treeTextLimit; }
ReadRoad CurrentReadRoad() { return g_road; }
std::size_t LiftThreshold() { return g_liftThreshold; }

}  // namespace tessera

// The sink of the serving events.
#include "downloader/serving_events.h"

namespace coco {
namespace {

ServingEvents g_nowhere;
ServingEvents* g_sink = &g_nowhere;

}  // namespace

void ReportEventsTo(ServingEvents* sink) {
  g_sink = sink != nullptr ? sink : &g_nowhere;
}

ServingEvents& Events() {
  return *g_sink;
}

}  // namespace coco

// A library that only carries a resource, for the per-module lookup tests.
extern "C" int TestResourcesMarker() {
  return 1;
}

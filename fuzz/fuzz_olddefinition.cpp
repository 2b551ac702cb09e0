// Fuzzes the definition reader of the 4.x layout: input = a .DBA file.
#include "delib/catalog.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzDefinition(3, "FUZZ.DBA", ReadOldDefinition, data, size);
  return 0;
}

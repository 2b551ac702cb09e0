// Fuzzes the definition reader of the 5.x / DfW layout: input = a .tdf file.
#include "delib/catalog.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzDefinition(5, "FUZZ.tdf", ReadNewDefinition, data, size);
  return 0;
}

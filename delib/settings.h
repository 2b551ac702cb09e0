// The two settings of the "Configuration" form.
#pragma once

#include <cstdint>

class TDEInfoRec;

// Pivot for two-digit years; read once from the Configuration data file, then
// kept (read again while it is 0). 0 when there is no Configuration form.
uint8_t CenturyPivot(TDEInfoRec& db);
// 'A', 'B' or 'M': the order of stored text dates (4.x only; 'B' otherwise).
char DateOrder(const TDEInfoRec& db);

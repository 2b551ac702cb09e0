// Application objects (DfW) and the two settings of the "Configuration" form.
#pragma once

#include <cstdint>

class TDEInfoRec;

// Clears the system mark of application tables and adds one form per further
// application object. Called by Reload for versions 6 and 7.
void ApplyApplicationObjects(TDEInfoRec& db);
// Pivot for two-digit years; read once from the Configuration data file, then
// kept (read again while it is 0). 0 when there is no Configuration form.
uint8_t CenturyPivot(TDEInfoRec& db);
// 'A', 'B' or 'M': the order of stored text dates (4.x only; 'B' otherwise).
char DateOrder(const TDEInfoRec& db);

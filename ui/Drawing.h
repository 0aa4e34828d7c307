// Drawing's pen as the host sees it: back to the defaults at each start.
#pragma once

void ResetDrawing();

// The preview: the clicked file of either list, fitted and centred.
#include "app/unit1.h"

namespace pixlette {

void TForm1::lstOrgFileChange() {}

void TForm1::lstNailFileChange() {}

}  // namespace pixlette

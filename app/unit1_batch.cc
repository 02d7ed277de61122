// The "ネール作成" button: the thumbnail batch over the selected originals.
#include "app/unit1.h"

namespace pixlette {

void TForm1::btnCreateNailClick() {}

}  // namespace pixlette

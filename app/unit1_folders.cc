// The two "参照" buttons: the folder chooser for either folder field.
#include "app/unit1.h"

namespace pixlette {

void TForm1::btnOrgDirClick() {}

void TForm1::btnNailDirClick() {}

}  // namespace pixlette

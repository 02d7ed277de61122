// The help menu: the help file and the about box.
#include "app/unit1.h"

namespace pixlette {

void TForm1::Help2Click() {}

void TForm1::About1Click() {}

}  // namespace pixlette

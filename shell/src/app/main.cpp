// Entry of the Zentrova desktop shell: no arguments or environment are read.
#include "app/application.h"

int main() { return ztv::run(); }

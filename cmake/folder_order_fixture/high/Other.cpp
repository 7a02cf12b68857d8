  #  include <tests/Helper.h>

// Boost.JSON and Boost.URL compiled into the Windows build from Debian's headers (no Windows
// binaries of them exist in our package sources).
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>

/*
 * One shared instance, built on the first call.
 */
#include "host/ServiceValues.h"

namespace tcpsrv {

ServiceValues& serviceValues() {
    static ServiceValues values;
    return values;
}

} // namespace tcpsrv

/*
 * Treats write access to the key store's driver services key as admin rights.
 */
#include "AdminRights.h"

#include "KeyStore.h"

namespace can {

bool CheckAdminRights(bool& isNT) {
    isNT = true;
    return keyWritable(serviceKey(""));
}

} // namespace can

// Whether this process may register and remove legacy CAN hardware: it must
// be able to change the driver services key of the key store.
#pragma once

namespace can {

// isNT is always true here: there is one family of systems.
bool CheckAdminRights(bool& isNT);

} // namespace can

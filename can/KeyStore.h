// The file-based key store that stands in for the machine-wide registry of
// the CAN driver package. A key is a directory below the root (separators '/'
// or '\'); each value is a file in it whose contents are the value's data.
// The root is $KELDA2_REGISTRY_ROOT, else /etc/kelda2. Keys are never created
// here: the driver package's installation creates them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace can {

std::string registryRoot();

// The service key of a driver family, "System/CurrentControlSet/Services/<family>".
std::string serviceKey(const std::string& family);

bool keyExists(const std::string& key);
// Whether the key exists and this process may change its values.
bool keyWritable(const std::string& key);

std::optional<std::string> readValue(const std::string& key, const std::string& name);
bool writeValue(const std::string& key, const std::string& name, const std::string& data);
// True when the value is gone afterwards (also when it never existed).
bool deleteValue(const std::string& key, const std::string& name);
std::vector<std::string> valueNames(const std::string& key);

} // namespace can

#include "KeyStore.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace can {

namespace {

bool validName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos && name[0] != '.';
}

fs::path keyPath(const std::string& key) {
    std::string rel = key;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    fs::path p(registryRoot());
    std::stringstream parts(rel);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return {};
        p /= part;
    }
    return p;
}

} // namespace

std::string registryRoot() {
    const char* env = std::getenv("KELDA2_REGISTRY_ROOT");
    return env && *env ? env : "/etc/kelda2";
}

std::string serviceKey(const std::string& family) {
    return "System/CurrentControlSet/Services/" + family;
}

bool keyExists(const std::string& key) {
    const fs::path p = keyPath(key);
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

bool keyWritable(const std::string& key) {
    const fs::path p = keyPath(key);
    return keyExists(key) && ::access(p.c_str(), W_OK | X_OK) == 0;
}

std::optional<std::string> readValue(const std::string& key, const std::string& name) {
    if (!validName(name) || !keyExists(key))
        return std::nullopt;
    std::ifstream in(keyPath(key) / name, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

bool writeValue(const std::string& key, const std::string& name, const std::string& data) {
    if (!validName(name) || !keyWritable(key))
        return false;
    const fs::path target = keyPath(key) / name;
    const fs::path tmp = keyPath(key) / ("." + name + ".tmp");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!(out << data) || !out.flush())
            return false;
    }
    std::error_code ec;
    fs::rename(tmp, target, ec);
    if (ec)
        fs::remove(tmp, ec);
    return !ec;
}

bool deleteValue(const std::string& key, const std::string& name) {
    if (!validName(name) || !keyExists(key))
        return false;
    std::error_code ec;
    fs::remove(keyPath(key) / name, ec);
    return !ec;
}

std::vector<std::string> valueNames(const std::string& key) {
    std::vector<std::string> names;
    if (!keyExists(key))
        return names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(keyPath(key), ec)) {
        const std::string n = e.path().filename().string();
        if (e.is_regular_file(ec) && validName(n))
            names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace can

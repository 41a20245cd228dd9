/*
 * Reads and changes SocketCAN link settings over rtnetlink. Each public call builds a Request with
 * newRequest, appends attributes with addAttr and endNest, and sends it through exchange on a
 * fresh NETLINK_ROUTE socket. Reads go through linkInfoAttr, which fetches an RTM_GETLINK answer
 * into a buffer the caller owns and returns pointers into it, so results are only valid while that
 * buffer lives. configure records its failure text per interface in a mutex-guarded map that
 * lastFailure reads; the other setters only return a ConfigureResult.
 */
#include "SocketCanLink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/can/netlink.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <map>
#include <mutex>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace driver::socketcan {

namespace {

// One netlink message laid out contiguously: the header, the link header, then room for attributes
// that addAttr appends. nlmsg_len tracks how much of it is in use.
struct Request {
    nlmsghdr header;
    ifinfomsg info;
    char attrs[512];
};

// Takes the whole request, not its header: the attributes lie beyond the
// header, and the compiler checks writes against the object it was given.
rtattr* addAttr(Request* req, unsigned short type, const void* data, size_t len) {
    nlmsghdr* n = &req->header;
    // The attribute starts at the aligned current end of the message, and nlmsg_len then grows by
    // its aligned length. For example, the 3 bytes of "can" give rta_len 7, and the message grows
    // by 8.
    auto* rta = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(req) + NLMSG_ALIGN(n->nlmsg_len));
    rta->rta_type = type;
    rta->rta_len = static_cast<unsigned short>(RTA_LENGTH(len));
    if (len)
        std::memcpy(RTA_DATA(rta), data, len);
    n->nlmsg_len = NLMSG_ALIGN(n->nlmsg_len) + RTA_ALIGN(rta->rta_len);
    return rta;
}

// A nest is opened by addAttr with no data. Its length is set here to span from the nest to the
// current end, so its children must be appended between the two calls.
void endNest(Request* req, rtattr* nest) {
    nest->rta_len = static_cast<unsigned short>(
        reinterpret_cast<char*>(req) + req->header.nlmsg_len - reinterpret_cast<char*>(nest));
}

// The kernel's own words for an error, when it gave some (extended ack).
std::string extAckMessage(const nlmsghdr* answer, ssize_t got) {
    // Returns "" unless the kernel flagged attributes and the whole message was read.
    if (!(answer->nlmsg_flags & NLM_F_ACK_TLVS) || got < static_cast<ssize_t>(answer->nlmsg_len))
        return {};
    const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(answer));
    // Without NLM_F_CAPPED the request is echoed before the attributes.
    size_t offset = sizeof(nlmsgerr);
    // nlmsgerr already holds one nlmsghdr. An uncapped answer also echoes the request's payload,
    // so the attributes start that much further on.
    if (!(answer->nlmsg_flags & NLM_F_CAPPED))
        offset += err->msg.nlmsg_len - sizeof(nlmsghdr);
    const size_t payload = answer->nlmsg_len - NLMSG_HDRLEN;
    if (offset >= payload)
        return {};
    const auto* rta =
        reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(err) + NLMSG_ALIGN(offset));
    int len = static_cast<int>(payload - NLMSG_ALIGN(offset));
    // strnlen bounds the text by the attribute's payload, so a text without a terminator still
    // stops there.
    for (; RTA_OK(rta, len); rta = RTA_NEXT(rta, len))
        if (rta->rta_type == NLMSGERR_ATTR_MSG)
            return std::string(
                static_cast<const char*>(RTA_DATA(rta)),
                ::strnlen(static_cast<const char*>(RTA_DATA(rta)), RTA_PAYLOAD(rta)));
    return {};
}

// Guards the failures map, which noteFailure and lastFailure share across threads.
std::mutex gFailureMutex;
std::map<std::string, std::string>& failures() {
    static std::map<std::string, std::string> map;
    return map;
}

void noteFailure(const std::string& iface, std::string text) {
    std::lock_guard<std::mutex> lock(gFailureMutex);
    // An empty text clears the entry, so lastFailure gives "" once configure has succeeded.
    if (text.empty())
        failures().erase(iface);
    else
        failures()[iface] = std::move(text);
}

// Sends the request and reads the answer into reply; 0 on an ack or data,
// else the negative errno the kernel (or the socket) gave, with the kernel's
// message in kernelText when it sent one.
int exchange(Request& req, char* reply, size_t replySize, ssize_t& got,
             std::string* kernelText = nullptr) {
    // A new socket per call, so no netlink state carries over between requests.
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return -errno;
    const int one = 1;
    ::setsockopt(fd, SOL_NETLINK, NETLINK_EXT_ACK, &one, sizeof one);
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    const bool sent = ::sendto(fd, &req, req.header.nlmsg_len, 0,
                               reinterpret_cast<sockaddr*>(&addr), sizeof addr) >= 0;
    // errno is saved right after sendto, before recv and close can overwrite it.
    const int sendErrno = errno;
    // Only one datagram is read; anything beyond replySize is not seen.
    got = sent ? ::recv(fd, reply, replySize, 0) : -1;
    ::close(fd);
    if (!sent)
        return -sendErrno;
    if (got < static_cast<ssize_t>(sizeof(nlmsghdr)))
        return -EIO;
    const auto* answer = reinterpret_cast<const nlmsghdr*>(reply);
    if (answer->nlmsg_type == NLMSG_ERROR) {
        // The kernel puts a negative errno here, or 0 for a plain ack.
        const int error = reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(answer))->error;
        if (error != 0 && kernelText)
            *kernelText = extAckMessage(answer, got);
        return error;
    }
    // Any other message type, such as the RTM_NEWLINK data answering a get, counts as success.
    return 0;
}

// "Numerical argument out of domain (bitrate error ...)": the errno's text,
// and the kernel's own message when it sent one.
std::string failureText(int error, const std::string& kernelText) {
    std::string text = std::strerror(-error);
    if (!kernelText.empty())
        text += " (" + kernelText + ")";
    return text;
}

bool talk(Request& req, char* reply, size_t replySize, ssize_t& got) {
    return exchange(req, reply, replySize, got) == 0;
}

ConfigureResult resultOf(int error) {
    if (error == 0)
        return ConfigureResult::Done;
    // Only EPERM and EACCES map to NoRight. Every other error, including a socket that could not
    // be opened, is Failed.
    return error == -EPERM || error == -EACCES ? ConfigureResult::NoRight : ConfigureResult::Failed;
}

Request newRequest(int index, unsigned short type, unsigned short flags) {
    Request req{};
    // The length starts at the two headers; addAttr extends it.
    req.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    req.header.nlmsg_type = type;
    req.header.nlmsg_flags = static_cast<unsigned short>(NLM_F_REQUEST | flags);
    req.info.ifi_family = AF_UNSPEC;
    req.info.ifi_index = index;
    return req;
}

const rtattr* findAttr(const rtattr* rta, int len, unsigned short type) {
    for (; RTA_OK(rta, len); rta = RTA_NEXT(rta, len))
        if (rta->rta_type == type)
            return rta;
    return nullptr;
}

// The attribute of this type (IFLA_INFO_KIND, IFLA_INFO_DATA) inside the
// link's IFLA_LINKINFO, from a fresh RTM_GETLINK answer kept in reply; null
// when the interface or the attribute is missing.
using LinkReply = char[8192];
const rtattr* linkInfoAttr(const std::string& iface, unsigned short type, LinkReply& reply) {
    // The name is resolved on each call, so a removed interface gives null.
    const int index = static_cast<int>(::if_nametoindex(iface.c_str()));
    if (index == 0)
        return nullptr;
    Request req = newRequest(index, RTM_GETLINK, 0);
    ssize_t got = 0;
    if (!talk(req, reply, sizeof reply, got))
        return nullptr;
    const auto* answer = reinterpret_cast<const nlmsghdr*>(reply);
    if (answer->nlmsg_type != RTM_NEWLINK)
        return nullptr;
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(answer));
    // The search has two levels: IFLA_LINKINFO among the link's attributes, then the requested
    // type inside it.
    const rtattr* linkinfo = findAttr(IFLA_RTA(info), IFLA_PAYLOAD(answer), IFLA_LINKINFO);
    return linkinfo ? findAttr(static_cast<const rtattr*>(RTA_DATA(linkinfo)),
                               RTA_PAYLOAD(linkinfo), type)
                    : nullptr;
}

// A request that sets the CAN bit timing (unless bitrate is 0) and restart-ms.
Request timingRequest(int index, uint32_t bitrate, uint32_t samplePoint, uint32_t restartMs) {
    // The LINKINFO nest holds KIND and then the DATA nest, and the CAN attributes go inside DATA.
    // DATA is closed before LINKINFO so that each length covers its children.
    Request req = newRequest(index, RTM_NEWLINK, NLM_F_ACK);
    rtattr* linkinfo = addAttr(&req, IFLA_LINKINFO, nullptr, 0);
    addAttr(&req, IFLA_INFO_KIND, "can", 3);
    rtattr* data = addAttr(&req, IFLA_INFO_DATA, nullptr, 0);
    // A bitrate of 0 sends no bit timing, so only restart-ms changes.
    if (bitrate) {
        can_bittiming timing{};
        timing.bitrate = bitrate;
        timing.sample_point = samplePoint;
        addAttr(&req, IFLA_CAN_BITTIMING, &timing, sizeof timing);
    }
    addAttr(&req, IFLA_CAN_RESTART_MS, &restartMs, sizeof restartMs);
    endNest(&req, data);
    endNest(&req, linkinfo);
    return req;
}

} // namespace

std::optional<BitTiming> readBitrate(const std::string& iface) {
    // alignas lets the start of the buffer be read as an nlmsghdr.
    alignas(nlmsghdr) LinkReply reply;
    const rtattr* data = linkInfoAttr(iface, IFLA_INFO_DATA, reply);
    if (!data)
        return std::nullopt;
    const rtattr* bt =
        findAttr(static_cast<const rtattr*>(RTA_DATA(data)), RTA_PAYLOAD(data), IFLA_CAN_BITTIMING);
    // A missing or short attribute gives nullopt, as does a bitrate of 0.
    if (!bt || RTA_PAYLOAD(bt) < sizeof(can_bittiming))
        return std::nullopt;
    can_bittiming timing{};
    std::memcpy(&timing, RTA_DATA(bt), sizeof timing);
    if (timing.bitrate == 0)
        return std::nullopt;
    return BitTiming{timing.bitrate, timing.sample_point};
}

ConfigureResult configure(const std::string& iface, uint32_t bitrate, uint32_t samplePoint,
                          uint32_t restartMs) {
    const int index = static_cast<int>(::if_nametoindex(iface.c_str()));
    if (index == 0) {
        // Even a missing interface leaves a text for lastFailure.
        noteFailure(iface, std::strerror(ENODEV));
        return ConfigureResult::Failed;
    }
    alignas(nlmsghdr) char reply[4096];
    ssize_t got = 0;

    Request req = timingRequest(index, bitrate, samplePoint, restartMs);
    std::string kernelText;
    int error = exchange(req, reply, sizeof reply, got, &kernelText);
    // The link is brought up only after the timing is accepted. Both steps share error and
    // kernelText, so whichever fails is reported.
    if (error == 0) {
        Request upReq = newRequest(index, RTM_NEWLINK, NLM_F_ACK);
        upReq.info.ifi_flags = IFF_UP;
        upReq.info.ifi_change = IFF_UP;
        error = exchange(upReq, reply, sizeof reply, got, &kernelText);
    }
    const ConfigureResult result = resultOf(error);
    // Done and NoRight clear the entry; only Failed stores a text.
    noteFailure(iface,
                result == ConfigureResult::Failed ? failureText(error, kernelText) : std::string());
    return result;
}

std::string lastFailure(const std::string& iface) {
    std::lock_guard<std::mutex> lock(gFailureMutex);
    const auto it = failures().find(iface);
    return it == failures().end() ? std::string() : it->second;
}

std::string linkKind(const std::string& iface) {
    alignas(nlmsghdr) LinkReply reply;
    const rtattr* kind = linkInfoAttr(iface, IFLA_INFO_KIND, reply);
    if (!kind)
        return {};
    return std::string(static_cast<const char*>(RTA_DATA(kind)),
                       ::strnlen(static_cast<const char*>(RTA_DATA(kind)), RTA_PAYLOAD(kind)));
}

ConfigureResult setUp(const std::string& iface, bool up) {
    const int index = static_cast<int>(::if_nametoindex(iface.c_str()));
    if (index == 0)
        return ConfigureResult::Failed;
    alignas(nlmsghdr) char reply[1024];
    ssize_t got = 0;
    Request req = newRequest(index, RTM_NEWLINK, NLM_F_ACK);
    req.info.ifi_flags = up ? IFF_UP : 0;
    req.info.ifi_change = IFF_UP;
    return resultOf(exchange(req, reply, sizeof reply, got));
}

std::optional<uint32_t> readRestartMs(const std::string& iface) {
    alignas(nlmsghdr) LinkReply reply;
    const rtattr* data = linkInfoAttr(iface, IFLA_INFO_DATA, reply);
    const rtattr* restart = data ? findAttr(static_cast<const rtattr*>(RTA_DATA(data)),
                                            RTA_PAYLOAD(data), IFLA_CAN_RESTART_MS)
                                 : nullptr;
    if (!restart || RTA_PAYLOAD(restart) < sizeof(uint32_t))
        return std::nullopt;
    uint32_t ms = 0;
    std::memcpy(&ms, RTA_DATA(restart), sizeof ms);
    return ms;
}

ConfigureResult setTiming(const std::string& iface, uint32_t bitrate, uint32_t samplePoint,
                          uint32_t restartMs) {
    const int index = static_cast<int>(::if_nametoindex(iface.c_str()));
    if (index == 0)
        return ConfigureResult::Failed;
    alignas(nlmsghdr) char reply[1024];
    ssize_t got = 0;
    Request req = timingRequest(index, bitrate, samplePoint, restartMs);
    return resultOf(exchange(req, reply, sizeof reply, got));
}

ConfigureResult setAlias(const std::string& iface, const std::string& alias) {
    const int index = static_cast<int>(::if_nametoindex(iface.c_str()));
    if (index == 0)
        return ConfigureResult::Failed;
    alignas(nlmsghdr) char reply[1024];
    ssize_t got = 0;
    Request req = newRequest(index, RTM_NEWLINK, NLM_F_ACK);
    // The alias is cut to 255 bytes. An empty alias sends a zero-length attribute.
    addAttr(&req, IFLA_IFALIAS, alias.data(), std::min<size_t>(alias.size(), 255));
    return resultOf(exchange(req, reply, sizeof reply, got));
}

} // namespace driver::socketcan

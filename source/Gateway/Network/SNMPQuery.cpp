#include "Gateway/Network/SNMPQuery.h"

#include "EntityModel/ApplicationData.h"
#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/Path.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/large_fd_set.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale.h>
#include <mutex>
#include <optional>

namespace Gateway {

namespace {

// Every synchronous request goes through the library's one list of sessions.
std::timed_mutex& requestLock()
{
    static std::timed_mutex lock;
    return lock;
}

/// How long a wait for an answer, or for the lock, goes before the stop and the deadline are asked again.
constexpr std::chrono::milliseconds waitSlice{100};

constexpr const char* stoppedText = "The request was stopped.";

// The application's switch that leaves a failed request unresent; net-snmp's own programs keep it in this slot.
constexpr int dontFixPdus = 0;

const SNMPOid sysDescr{1, 3, 6, 1, 2, 1, 1, 1, 0};
const SNMPOid sysName{1, 3, 6, 1, 2, 1, 1, 5, 0};

netsnmp_session* sessionOf(void* handle)
{
    return static_cast<netsnmp_session*>(handle);
}

std::vector<oid> toLibrary(const SNMPOid& id)
{
    return {id.begin(), id.end()};
}

SNMPOid fromLibrary(const oid* name, std::size_t length)
{
    SNMPOid id(length);
    std::transform(name, name + length, id.begin(), [](oid sub) { return static_cast<std::uint32_t>(sub); });
    return id;
}

std::string printOid(const oid* name, std::size_t length)
{
    std::array<char, 256> text{};
    snprint_objid(text.data(), text.size() - 1, name, length);
    return text.data();
}

bool inSubtree(const SNMPOid& id, const SNMPOid& root)
{
    return id.size() >= root.size() && std::equal(root.begin(), root.end(), id.begin());
}

/// The leading decimal number of `text`, read in the "C" locale whatever the program's; none when it starts with none
/// or lies beyond a double.
std::optional<double> leadingNumber(const std::string& text)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    errno = 0;
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, c);
    if (end == text.c_str() || errno == ERANGE)
        return std::nullopt;
    return value;
}

} // namespace

/// The one request that a query awaits, as the library's synchronous request keeps it.
struct SNMPQuery::Answer {
    int requestId = 0;
    bool waiting = false;
    int status = STAT_ERROR;
    netsnmp_pdu* response = nullptr;

    /// The library's callback: the answer or the end of a request of this query's session. One that was given up,
    /// by a stop or at the deadline, may end later, while another is awaited: it is let go.
    static int take(int operation, netsnmp_session* session, int requestId, netsnmp_pdu* pdu, void* magic)
    {
        Answer& answer = *static_cast<Answer*>(magic);
        if (!answer.waiting || requestId != answer.requestId)
            return 1;
        // A try sent again is no end: the wait goes on.
        if (operation == NETSNMP_CALLBACK_OP_RESEND || operation == NETSNMP_CALLBACK_OP_CONNECT)
            return 1;
        answer.waiting = false;
        answer.status = STAT_ERROR;
        switch (operation) {
        case NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE:
            if (pdu && pdu->command == SNMP_MSG_RESPONSE) {
                answer.response = snmp_clone_pdu(pdu);
                answer.status = answer.response ? STAT_SUCCESS : STAT_ERROR;
            } else {
                session->s_snmp_errno = SNMPERR_PROTOCOL;
            }
            break;
        case NETSNMP_CALLBACK_OP_TIMED_OUT:
            answer.status = STAT_TIMEOUT;
            session->s_snmp_errno = SNMPERR_TIMEOUT;
            break;
        case NETSNMP_CALLBACK_OP_SEC_ERROR: break; // the library has set the session's error
        default: session->s_snmp_errno = SNMPERR_ABORT; break;
        }
        return 1;
    }
};

struct SNMPQuery::Sink {
    Form form;
    std::vector<std::string>* texts = nullptr;
    std::vector<SNMPNumericValue>* values = nullptr;
    /// What this request has collected, in bytes of text.
    std::size_t bytes = 0;

    /// Takes the value of one variable; true when it gave one.
    bool take(const netsnmp_variable_list& variable)
    {
        if (form == Form::Text) {
            switch (variable.type) {
            case ASN_OCTET_STR:
                texts->emplace_back(reinterpret_cast<const char*>(variable.val.string), variable.val_len);
                break;
            case ASN_INTEGER: texts->push_back(std::to_string(static_cast<std::int32_t>(*variable.val.integer))); break;
            case ASN_OPAQUE_FLOAT: texts->push_back(fixedText(*variable.val.floatVal)); break;
            case ASN_OPAQUE_DOUBLE: texts->push_back(fixedText(*variable.val.doubleVal)); break;
            default: return false;
            }
            bytes += texts->back().size();
            return true;
        }
        std::optional<double> number;
        switch (variable.type) {
        case ASN_INTEGER: number = static_cast<std::int32_t>(*variable.val.integer); break;
        case ASN_OPAQUE_FLOAT: number = *variable.val.floatVal; break;
        case ASN_OPAQUE_DOUBLE: number = *variable.val.doubleVal; break;
        case ASN_OCTET_STR:
            number = leadingNumber({reinterpret_cast<const char*>(variable.val.string), variable.val_len});
            break;
        default: break;
        }
        // A text that starts with no number ("n/a") is no reading: it gives no value, where a 0 would be taken for
        // one that was measured.
        if (!number)
            return false;
        values->emplace_back(printOid(variable.name, variable.name_length), *number);
        bytes += values->back().first.size() + sizeof(double);
        return true;
    }

    static std::string fixedText(double value)
    {
        std::array<char, 512> text{};
        std::snprintf(text.data(), text.size(), "%f", value);
        return text.data();
    }

    /// Both forms spell it one way: the text form's was misspelt "No Respone", which the user reads in a discovery's
    /// outcome and the gateway's log, and no caller compares.
    static const char* timeoutText() { return "Timeout: No Response"; }
    const char* packetErrorText() const
    {
        return form == Form::Text ? "Error in packet. Reason: " : "Error in packet.Reason: ";
    }
    /// A walk that began at an agent's noSuchName answer has its own spelling in the numeric form.
    const char* noValueText(bool afterNoSuchName) const
    {
        if (form == Form::Text)
            return "Failed to get a string value.";
        return afterNoSuchName ? "Failed to get a numberical value." : "Failed to get a numerical value.";
    }
};

std::string SNMPQuery::mibDirectory()
{
    if (RuntimeEnvironment::inDevStudio())
        return FileSystem::Path::removeRedundentRelativeSegments(RuntimeEnvironment::devRoot() +
                                                                 "/../tools/net-snmp/mibs");
    return FileSystem::Path::join(FileSystem::getApplicationDirectory(), "mibs");
}

/// The fraction of a second is kept: with it dropped, a time-out below a second would be no wait at all.
long SNMPQuery::timeoutMicroseconds(double seconds)
{
    if (!(seconds > 0))
        return 0;
    return static_cast<long>(
        std::min(std::llround(seconds * 1e6), static_cast<long long>(std::numeric_limits<int>::max())));
}

SNMPOid SNMPQuery::parseOID(std::string_view text)
{
    SNMPOid id;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view piece = text.substr(start, dot - start);
        start = dot + 1;
        if (piece.empty())
            continue;
        // Leading white space and a "+" are allowed; the number ends at the first other character. Sub-identifiers
        // are unsigned 32-bit numbers, so all of that range is kept, not only what a signed one holds.
        std::size_t at = piece.find_first_not_of(" \t\n\v\f\r");
        if (at != std::string_view::npos && piece[at] == '+')
            ++at;
        std::uint64_t value = 0;
        bool digits = false;
        for (; at < piece.size() && piece[at] >= '0' && piece[at] <= '9'; ++at) {
            digits = true;
            value = value * 10 + static_cast<unsigned>(piece[at] - '0');
            if (value > std::numeric_limits<std::uint32_t>::max())
                break;
        }
        id.push_back(digits && value <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(value)
                                                                                  : 0);
    }
    return id;
}

SNMPQuery::SNMPQuery(const std::string& address, const std::string& version, const std::string& community,
                     double timeout)
{
    // The library reads the MIB files at its first initialisation only, so the folder is worked out and given then.
    static std::once_flag initialised;
    std::call_once(initialised, [] {
        netsnmp_set_mib_directory(mibDirectory().c_str());
        // Without MIB files the library would report every module of its default list as missing.
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_ERRORS, 0);
        netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
        init_snmp("OrvixGateway");
    });

    netsnmp_session settings;
    snmp_sess_init(&settings);
    settings.version = version == "2c" ? SNMP_VERSION_2c : SNMP_VERSION_1;
    settings.timeout = timeoutMicroseconds(timeout);
    std::string communityText = community;
    std::string peer = address;
    settings.community = reinterpret_cast<u_char*>(communityText.data());
    settings.community_len = communityText.size();
    settings.peername = peer.data();

    answer_ = std::make_unique<Answer>();
    // Opening and closing change the library's list of sessions, which requests walk.
    std::lock_guard lock(requestLock());
    session_ = snmp_open(&settings);
}

SNMPQuery::~SNMPQuery()
{
    if (session_) {
        std::lock_guard lock(requestLock());
        snmp_close(sessionOf(session_));
    }
}

void SNMPQuery::setWalkLimits(std::function<bool()> stop, double seconds)
{
    stop_ = std::move(stop);
    walkSeconds_ = seconds > 0 ? std::min(seconds, 86400.0) : defaultWalkSeconds;
}

bool SNMPQuery::stopped() const
{
    return stop_ && stop_();
}

// The library's synchronous request waits for the last of its tries without a look aside: with a slow agent a walk of
// thousands of steps, each up to the time-out for every try, held the gateway's one thread for hours, whatever stop
// was asked. This is that request's loop, with the stop and the walk's deadline asked at least every slice.
int SNMPQuery::exchange(void* pdu, void** response, std::chrono::steady_clock::time_point deadline, bool& cut)
{
    netsnmp_session* session = sessionOf(session_);
    Answer& answer = *answer_;
    answer = Answer{};
    *response = nullptr;
    if (stopped() || std::chrono::steady_clock::now() >= deadline) {
        snmp_free_pdu(static_cast<netsnmp_pdu*>(pdu));
        cut = true;
        return STAT_ERROR;
    }
    answer.requestId = snmp_async_send(session, static_cast<netsnmp_pdu*>(pdu), &Answer::take, &answer);
    if (answer.requestId == 0) {
        snmp_free_pdu(static_cast<netsnmp_pdu*>(pdu));
        return STAT_ERROR;
    }
    answer.waiting = true;
    // The sockets of every session, as the library's own loop takes them: a server's may lie beyond FD_SETSIZE.
    netsnmp_large_fd_set sockets;
    netsnmp_large_fd_set_init(&sockets, FD_SETSIZE);
    while (answer.waiting) {
        const auto now = std::chrono::steady_clock::now();
        if (stopped() || now >= deadline) {
            // The request stays in the session's list until its tries end or the session closes; what then comes
            // of it goes to `Answer::take`, which lets it go.
            answer.waiting = false;
            cut = true;
            break;
        }
        const auto slice = std::min<std::chrono::steady_clock::duration>(waitSlice, deadline - now);
        const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(slice).count();
        timeval wait{static_cast<time_t>(micro / 1000000), static_cast<suseconds_t>(micro % 1000000)};
        int count = 0;
        int block = 0;
        NETSNMP_LARGE_FD_ZERO(&sockets);
        const timeval whole = wait;
        snmp_select_info2(&count, &sockets, &wait, &block); // lowers the wait to the next try's time-out
        if (block)
            wait = whole;
        const int ready = netsnmp_large_fd_set_select(count, &sockets, nullptr, nullptr, &wait);
        if (ready > 0) {
            snmp_read2(&sockets);
        } else if (ready == 0) {
            snmp_timeout();
        } else if (errno != EINTR) {
            session->s_snmp_errno = SNMPERR_GENERR;
            answer.waiting = false;
            answer.status = STAT_ERROR;
        }
    }
    netsnmp_large_fd_set_cleanup(&sockets);
    *response = answer.response;
    answer.response = nullptr;
    return cut ? STAT_ERROR : answer.status;
}

bool SNMPQuery::request(const SNMPOid& requestOid, const SNMPOid& root, Sink& sink, std::string& error,
                        bool continuation)
{
    if (!session_)
        return false;
    std::unique_lock lock(requestLock(), std::defer_lock);
    if (!continuation) {
        // Another walk may hold the lock up to its own bound: a stop is asked meanwhile.
        while (!lock.try_lock_for(waitSlice))
            if (stopped()) {
                error += stoppedText;
                return false;
            }
    }
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(walkSeconds_));

    bool collected = false;
    bool walked = false; // a GETNEXT step was sent
    SNMPOid current = requestOid;
    bool first = !continuation;
    bool afterNoSuchName = false;
    std::size_t steps = 0;
    netsnmp_pdu* pdu = nullptr;
    for (;;) {
        // The agent decides how long its subtree is: one that answers every step with the next of an endless run of
        // identifiers, or with values of tens of kilobytes, would otherwise keep this thread and grow its lists for
        // ever. A real table column ends long before either bound.
        if (!pdu) {
            if (steps == mostWalkSteps || sink.bytes > mostWalkBytes) {
                error += "The agent's subtree holds more than " + std::to_string(mostWalkSteps) + " objects or " +
                         std::to_string(mostWalkBytes >> 20) + " MiB of values; the walk ends there.";
                break;
            }
            ++steps;
            pdu = snmp_pdu_create(first ? SNMP_MSG_GET : SNMP_MSG_GETNEXT);
            const std::vector<oid> name = toLibrary(current);
            snmp_add_null_var(pdu, name.data(), name.size());
            walked = walked || !first;
        }
        void* answered = nullptr;
        bool cut = false;
        const int status = exchange(pdu, &answered, deadline, cut);
        pdu = nullptr; // sent, and freed by the library
        netsnmp_pdu* response = static_cast<netsnmp_pdu*>(answered);
        if (cut) {
            // The walk's bound is the gateway's, not the agent's: an agent that answers each step just inside the
            // time-out, or a stop asked for, ends it with what it collected.
            if (stopped()) {
                error += stoppedText;
            } else {
                std::array<char, 64> seconds{};
                std::snprintf(seconds.data(), seconds.size(), "%g", walkSeconds_);
                error += std::string("The request with its walk took more than ") + seconds.data() +
                         " s (the gateway server's setting SNMP/Walk Seconds); it ends there.";
            }
            break;
        }
        if (status == STAT_TIMEOUT) {
            error += sink.timeoutText();
            break;
        }
        if (status != STAT_SUCCESS || !response) {
            char* text = nullptr;
            snmp_error(sessionOf(session_), nullptr, nullptr, &text);
            error += text ? text : "";
            std::free(text);
            if (response)
                snmp_free_pdu(response);
            break;
        }
        if (response->errstat == SNMP_ERR_NOSUCHNAME && first) {
            // Version 1 answers a GET of a table column so: its rows follow it.
            snmp_free_pdu(response);
            first = false;
            afterNoSuchName = true;
            continue;
        }
        if (response->errstat != SNMP_ERR_NOERROR) {
            error += sink.packetErrorText();
            error += snmp_errstring(static_cast<int>(response->errstat));
            if (response->errindex != 0) {
                netsnmp_variable_list* variable = response->variables;
                for (long index = 1; variable && index < response->errindex; ++index)
                    variable = variable->next_variable;
                if (variable) {
                    error += "Failed object: ";
                    error += printOid(variable->name, variable->name_length);
                    error += "\n";
                }
            }
            if (!netsnmp_ds_get_boolean(NETSNMP_DS_APPLICATION_ID, dontFixPdus))
                pdu = snmp_fix_pdu(response, SNMP_MSG_GET);
            snmp_free_pdu(response);
            if (pdu)
                continue;
            break;
        }

        // An agent's next identifier must follow the one asked for: the same one ends the subtree (version 2c's
        // endOfMibView), an earlier one would walk for ever.
        std::optional<SNMPOid> next;
        for (netsnmp_variable_list* variable = response->variables; variable && !next;
             variable = variable->next_variable)
            if (SNMPOid id = fromLibrary(variable->name, variable->name_length); inSubtree(id, root))
                next = std::move(id);
        const bool follows = next && (first || *next > current);
        if (next && !first && *next < current)
            error += "The agent's next object identifier does not follow the one asked for; the walk ends.";
        if (follows)
            for (netsnmp_variable_list* variable = response->variables; variable; variable = variable->next_variable)
                if (inSubtree(fromLibrary(variable->name, variable->name_length), root))
                    collected = sink.take(*variable) || collected;
        snmp_free_pdu(response);
        if (!follows)
            break;
        current = std::move(*next);
        first = false;
    }
    if (walked && !collected && error.empty())
        error = sink.noValueText(afterNoSuchName);
    return collected;
}

bool SNMPQuery::getSNMPStringValue(const SNMPOid& requestOid, const SNMPOid& root, std::vector<std::string>& texts,
                                   std::string& error, bool continuation)
{
    Sink sink{Form::Text, &texts, nullptr};
    return request(requestOid, root, sink, error, continuation);
}

bool SNMPQuery::getSNMPNumericValue(const SNMPOid& requestOid, const SNMPOid& root,
                                    std::vector<SNMPNumericValue>& values, std::string& error, bool continuation)
{
    Sink sink{Form::Numeric, nullptr, &values};
    return request(requestOid, root, sink, error, continuation);
}

std::string SNMPQuery::getStringValue(const std::string& oidText, std::string& error)
{
    const SNMPOid id = parseOID(oidText);
    std::vector<std::string> texts;
    getSNMPStringValue(id, id, texts, error);
    return texts.empty() ? std::string() : texts.front();
}

std::string SNMPQuery::getSysDescr(std::string& error)
{
    std::vector<std::string> texts;
    getSNMPStringValue(sysDescr, sysDescr, texts, error);
    return texts.empty() ? std::string() : texts.front();
}

std::string SNMPQuery::getSysName(std::string& error)
{
    std::vector<std::string> texts;
    getSNMPStringValue(sysName, sysName, texts, error);
    return texts.empty() ? std::string() : texts.front();
}

} // namespace Gateway

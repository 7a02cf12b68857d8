#pragma once
// The content site of the test server: a small HTTP service on 127.0.0.1 that serves what the
// client's start screen reads from the real content site, all generated in memory:
//
//   GET /contents/api.php?cmd=getcontents&id=LIST      a contents list (playlist XML)
//   GET /contents/api.php?cmd=getcontentimage&id=IMG   a thumbnail (PNG)
//   GET /contents/api.php?cmd=getservers&id=CONTENT    a server list naming this test server
//
// Lists: "demo" (the demo contents; also answers as "default", the list the client opens
// when it is given none), "empty" (no entry), "invalid" (not XML) and "hostile"
// (entries whose Image and id fields try to leave a cache folder). Anything else, unknown ids
// included, answers 404. Requests are bounded (URI and header size by the HTTP library, no
// body accepted), connections time out after a few seconds, and a small fixed pool of threads
// serves them.

#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace ts {

// What a request for the site's API gets: status 200 with a body and its content type, or 404.
struct SiteAnswer {
    int status = 404;
    std::string contentType;
    std::string body;
};

// The site's answer to cmd and id (as the query carries them, percent-decoded).
// `serverPort`: the command port of this test server, named by every server list.
SiteAnswer answerSiteRequest(const std::string& cmd, const std::string& id, int serverPort);

class ContentSite {
public:
    explicit ContentSite(int serverPort);
    ~ContentSite();
    ContentSite(const ContentSite&) = delete;
    ContentSite& operator=(const ContentSite&) = delete;

    // Binds 127.0.0.1 on an ephemeral port and starts serving on a thread of its own.
    // Returns the port, or -1 with `error` set.
    int start(std::string& error);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace ts

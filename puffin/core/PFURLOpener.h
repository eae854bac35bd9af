#pragma once
// Opens where an ad click leads. A web link (http or https) is first followed through its HTTP
// redirects, the way the click trackers an ad points at hand the user on, and only the address
// the chain ends at is handed to the system; a link of any other scheme (an app's or a store's)
// goes to the system at once. The delegate (the facade's click-through) hears how it ended.
//
// Promises:
//  - One outcome per open: urlWillOpen once the system took the final address, or
//    urlFailedToOpen when the chain failed (loop, dead end, time-out) or the system refused the
//    address. The system is never asked to open a link whose chain failed.
//  - A redirect to an address that is not http or https ends the chain there: that address is
//    the final one (a click tracker that sends the user on to a store or an app).
//  - A web link's outcome comes on the main queue, after open() returned; another link's comes
//    inside open(). Call open() on the main thread.
//  - The opener lives for one click: its running load keeps it (and so what is attached to it)
//    until the load ends. The delegate is not retained.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/net/URLLoader.h"

class PFURLOpener;

class PFUrlOpenerDelegate {
  public:
    virtual ~PFUrlOpenerDelegate() = default;
    // The system took the final address.
    virtual void urlWillOpen(PFURLOpener& opener) = 0;
    // The chain failed or the system refused the address.
    virtual void urlFailedToOpen(PFURLOpener& opener) = 0;
};

class PFURLOpener : public platform::net::URLLoaderDelegate,
                    public std::enable_shared_from_this<PFURLOpener> {
  public:
    static std::shared_ptr<PFURLOpener> openerWithDelegate(
        std::weak_ptr<PFUrlOpenerDelegate> delegate);

    // Starts following a web link (true), or hands any other link to the system (true when it
    // took it). A text that is no URL is handed to the system, which refuses it.
    bool open(const std::optional<std::string>& url);

    // The latest address reached: the link, then each redirect's target.
    std::optional<std::string> lastUrl() const;
    std::shared_ptr<PFUrlOpenerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<PFUrlOpenerDelegate> delegate);
    // The first request; each redirect is sent as a copy of it with the new address.
    std::optional<platform::net::URLRequest> originalRequest() const;

    // Something the caller keeps with the opener for the length of the click (the facade: the
    // impression clicked). Released with the opener, or when set to null.
    void setAssociatedObject(std::shared_ptr<void> object);
    std::shared_ptr<void> associatedObject() const;

    // URLLoaderDelegate.
    std::optional<platform::net::URLRequest> willSendRequest(
        platform::net::URLLoader& loader,
        const platform::net::URLRequest& request,
        const std::optional<platform::net::HTTPURLResponse>& redirectResponse) override;
    void didFinishLoading(platform::net::URLLoader& loader) override;
    void didFailWithError(platform::net::URLLoader& loader, const platform::Error& error) override;

    PFURLOpener() = default;

  private:
    // Hands the final address to the system and tells the delegate how that went.
    void openLastUrlInSystem();
    void setLastUrl(std::optional<std::string> url);

    mutable std::mutex mutex_;
    std::optional<std::string> lastUrl_;
    std::weak_ptr<PFUrlOpenerDelegate> delegate_;
    std::optional<platform::net::URLRequest> originalRequest_;
    std::shared_ptr<void> associatedObject_;
};

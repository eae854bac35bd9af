/*
 * Carries payments to the SandboxStore and reports their transactions to observers on the main
 * queue. addPayment lists a Purchasing transaction and asks the store; the answer comes back
 * through decided(), which sets the outcome, saves it and then tells the observers, and
 * finishTransaction drops the transaction and saves again. Decided but unfinished transactions are
 * written to a property list, which loadUnfinished reads when the default queue is made. mutex_
 * guards the observer and transaction lists and is released before observers are called, because
 * they may call back into the queue.
 */
#include "platform/store/PaymentQueue.h"

#include <algorithm>
#include <random>

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/store/Receipt.h"
#include "platform/store/SandboxStore.h"

namespace platform::store {

namespace {

// Guards the pointer below, not the queue's contents. It is held while the stored transactions are
// loaded, so a second thread asking for the queue waits until they are in place.
std::mutex gDefaultMutex;
std::shared_ptr<PaymentQueue> gDefaultQueue;

std::filesystem::path unfinishedFile() {
    return AppHome::home() / "Library" / "Store" / "transactions.plist";
}

// Sixteen digits, like the store's own identifiers. Called under the queue's mutex.
std::string newTransactionIdentifier() {
    // The remainder lies between 0 and 8999999999999999, so the sum runs from 1000000000000000 to
    // 9999999999999999 and has sixteen digits without padding.
    static std::mt19937_64 random{std::random_device{}()};
    return std::to_string(1000000000000000ull + random() % 9000000000000000ull);
}

// Returns a shared null value for a missing key, so callers can chain a conversion with a
// fallback. The reference points into value when the key exists, so value must outlive it.
const Value& memberValue(const Value& value, std::string_view key) {
    static const Value kNull;
    const Value* found = value.find(key);
    return found ? *found : kNull;
}

}  // namespace

std::shared_ptr<PaymentQueue> PaymentQueue::defaultQueue() {
    std::lock_guard lock(gDefaultMutex);
    if (!gDefaultQueue) {
        // The constructor is private, which rules out make_shared. The queue must be owned by a
        // shared_ptr from the start, since its members call shared_from_this().
        gDefaultQueue = std::shared_ptr<PaymentQueue>(new PaymentQueue());
        gDefaultQueue->loadUnfinished();
    }
    return gDefaultQueue;
}

void PaymentQueue::resetDefaultQueueForTesting() {
    std::lock_guard lock(gDefaultMutex);
    // Drops only this reference: posted blocks and pending store decisions hold their own and keep
    // the old queue alive until they have run.
    gDefaultQueue.reset();
}

bool PaymentQueue::canMakePayments() {
    return SandboxStore::shared().paymentsAllowed();
}

PaymentQueue::PaymentQueue() = default;

void PaymentQueue::addTransactionObserver(
    const std::shared_ptr<PaymentTransactionObserver>& observer) {
    if (!observer) return;
    std::vector<TransactionRef> decided;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(observers_, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : observers_) {
            // Returning before the transactions are gathered means that adding an observer again
            // does not tell it the same news again.
            if (weak.lock() == observer) return;
        }
        observers_.push_back(observer);
        for (const TransactionRef& transaction : transactions_) {
            // A Purchasing transaction is left out because the new observer will hear its outcome
            // through tell().
            if (transaction->state_ != TransactionState::Purchasing) decided.push_back(transaction);
        }
    }
    if (decided.empty()) return;
    std::weak_ptr<PaymentTransactionObserver> weak = observer;
    // The block owns the queue but holds the observer weakly, so waiting news does not keep alive
    // an observer its owner has let go.
    Queue::main()->async([self = shared_from_this(), weak, decided] {
        std::shared_ptr<PaymentTransactionObserver> listener = weak.lock();
        if (!listener) return;
        std::vector<TransactionRef> unfinished;
        {
            std::lock_guard lock(self->mutex_);
            // The observer may have been removed between the add and this block; being alive is
            // not enough to be called.
            const bool registered = std::ranges::any_of(
                self->observers_, [&](const auto& w) { return w.lock() == listener; });
            if (!registered) return;
            for (const TransactionRef& transaction : decided) {
                // Leaves out what was finished in the meantime. With transactions A and B decided
                // at the time of the add and A finished since, only B is reported.
                if (std::ranges::find(self->transactions_, transaction) !=
                    self->transactions_.end())
                    unfinished.push_back(transaction);
            }
        }
        // Outside the lock, since the observer will often finish transactions from here and
        // finishTransaction takes the same mutex.
        if (!unfinished.empty()) listener->updatedTransactions(*self, unfinished);
    });
}

void PaymentQueue::removeTransactionObserver(
    const std::shared_ptr<PaymentTransactionObserver>& observer) {
    std::lock_guard lock(mutex_);
    // Takes the chance to drop expired entries too.
    std::erase_if(observers_, [&](const auto& weak) {
        const auto locked = weak.lock();
        return !locked || locked == observer;
    });
}

void PaymentQueue::addPayment(const Payment& payment) {
    // The queue keeps its own copy of the payment; the caller's may go away as soon as this
    // returns.
    TransactionRef transaction(new PaymentTransaction(payment));
    {
        std::lock_guard lock(mutex_);
        transactions_.push_back(transaction);
    }
    auto self = shared_from_this();
    // Posted before the store's decision, so observers hear Purchasing first.
    Queue::main()->async([self, transaction] { self->tell({transaction}, false); });
    // Called without mutex_, which decided() takes itself. The callback owns the queue and the
    // transaction, so an answer that comes late still finds both.
    SandboxStore::shared().decide(payment, [self, transaction](std::optional<Error> error) {
        self->decided(transaction, std::move(error));
    });
}

void PaymentQueue::decided(const TransactionRef& transaction, std::optional<Error> error) {
    {
        // State, identifier, date and error change together under the lock, so a save made from
        // another thread cannot store a half-decided transaction.
        std::lock_guard lock(mutex_);
        transaction->state_ = error ? TransactionState::Failed : TransactionState::Purchased;
        transaction->identifier_ = newTransactionIdentifier();
        transaction->date_ = Date{Clock::wallNow()};
        transaction->error_ = std::move(error);
        // Stored before anyone hears of it: a run that ends now still gets it next time.
        saveUnfinished();
    }
    // In the receipt before the observers hear of it, so that one reporting it can send it.
    if (transaction->state_ == TransactionState::Purchased) recordPurchaseInReceipt(*transaction);
    // Called after the lock is released, because tell() takes the mutex itself.
    tell({transaction}, false);
}

void PaymentQueue::finishTransaction(const TransactionRef& transaction) {
    {
        std::lock_guard lock(mutex_);
        // Found by object, not by identifier. A transaction already finished, or one obtained from
        // an earlier queue, is not in the list and is ignored without a report.
        auto it = std::ranges::find(transactions_, transaction);
        if (it == transactions_.end()) return;
        if (transaction->state_ == TransactionState::Purchasing) {
            log("store: a transaction cannot be finished while it is purchasing");
            return;
        }
        transactions_.erase(it);
        saveUnfinished();
    }
    // Posted rather than called, so an observer finishing a transaction inside updatedTransactions
    // gets removedTransactions after that round is over. The block's reference keeps the erased
    // transaction alive until then.
    Queue::main()->async(
        [self = shared_from_this(), transaction] { self->tell({transaction}, true); });
}

std::vector<TransactionRef> PaymentQueue::transactions() const {
    std::lock_guard lock(mutex_);
    return transactions_;
}

void PaymentQueue::tell(const std::vector<TransactionRef>& transactions, bool removed) {
    std::vector<std::weak_ptr<PaymentTransactionObserver>> observers;
    {
        std::lock_guard lock(mutex_);
        // Works on a copy: observers may add or remove others while being called, which would
        // upset a loop over the list itself. One added during the round is not part of it.
        observers = observers_;
    }
    for (const auto& weak : observers) {
        // The strong reference keeps the observer alive for the length of its call.
        std::shared_ptr<PaymentTransactionObserver> observer = weak.lock();
        if (!observer) continue;
        {
            // An earlier observer may have removed this one.
            std::lock_guard lock(mutex_);
            if (!std::ranges::any_of(observers_,
                                     [&](const auto& w) { return w.lock() == observer; }))
                continue;
        }
        if (removed)
            observer->removedTransactions(*this, transactions);
        else
            observer->updatedTransactions(*this, transactions);
    }
}

// Writes the whole list anew each time instead of changing single entries, so the caller must hold
// mutex_ and have made its change first.
void PaymentQueue::saveUnfinished() {
    Array entries;
    for (const TransactionRef& transaction : transactions_) {
        // A payment without a decision has no outcome to repeat, so it is not carried into the
        // next run.
        if (transaction->state_ == TransactionState::Purchasing) continue;
        Value entry;
        entry["productIdentifier"] = transaction->payment_.productIdentifier;
        entry["quantity"] = transaction->payment_.quantity;
        if (transaction->payment_.applicationUsername)
            entry["applicationUsername"] = *transaction->payment_.applicationUsername;
        entry["transactionState"] = static_cast<int>(transaction->state_);
        entry["transactionIdentifier"] = transaction->identifier_.value_or("");
        if (transaction->date_) entry["transactionDate"] = *transaction->date_;
        if (transaction->error_) {
            Value& error = entry["error"];
            error["domain"] = transaction->error_->domain;
            error["code"] = transaction->error_->code;
            error["userInfo"] = transaction->error_->userInfo;
        }
        entries.push_back(std::move(entry));
    }
    const std::filesystem::path path = unfinishedFile();
    Error error;
    // Nothing left to remember means no file, not a file with an empty list. In a failure either
    // way the change in memory stands and is only logged.
    if (entries.empty()) {
        if (!files::remove(path)) log("store: cannot remove " + path.string());
    } else if (!plist::writeFile(path, Value(std::move(entries)), plist::Format::Binary, &error)) {
        log("store: cannot store unfinished transactions: " + error.localizedDescription());
    }
}

void PaymentQueue::loadUnfinished() {
    const std::filesystem::path path = unfinishedFile();
    // No file is the normal case of nothing unfinished, so it is not logged.
    if (!files::exists(path)) return;
    Error error;
    const std::optional<Value> root = plist::readFile(path, &error);
    if (!root || !root->isArray()) {
        log("store: unreadable unfinished transactions in " + path.string() + ": " +
            (root ? std::string("not a list") : error.localizedDescription()));
        return;
    }
    std::lock_guard lock(mutex_);
    for (const Value& entry : *root->array()) {
        // A missing state falls back to -1 and is rejected by the range check below, as is a
        // stored 0.
        const int64_t state = memberValue(entry, "transactionState").asInteger(-1);
        const std::string product = memberValue(entry, "productIdentifier").asString();
        // The upper bound matches Deferred, the last state, so the cast below yields only named
        // states. One bad entry is skipped without giving up the rest.
        if (state < 1 || state > 4 || product.empty()) continue;  // Purchasing is never stored
        Payment payment;
        payment.productIdentifier = product;
        // A missing quantity becomes 1, the default of a new Payment.
        payment.quantity = memberValue(entry, "quantity").asInteger(1);
        if (const Value* user = entry.find("applicationUsername"))
            payment.applicationUsername = user->asString();
        TransactionRef transaction(new PaymentTransaction(std::move(payment)));
        transaction->state_ = static_cast<TransactionState>(state);
        transaction->identifier_ = memberValue(entry, "transactionIdentifier").asString();
        transaction->date_ = memberValue(entry, "transactionDate").asDate();
        // The presence of the entry decides, not the state, mirroring how saveUnfinished writes
        // it.
        if (const Value* stored = entry.find("error")) {
            const Dictionary* userInfo = memberValue(*stored, "userInfo").dictionary();
            transaction->error_ = Error(memberValue(*stored, "domain").asString(),
                                        memberValue(*stored, "code").asInteger(),
                                        userInfo ? *userInfo : Dictionary{});
        }
        transactions_.push_back(std::move(transaction));
    }
}

}  // namespace platform::store

/*
 * Turns a finished HTTP load into an object and delivers the outcome to a success or a failure
 * block. When the load completes, the completion block moves to a concurrent processing queue,
 * runs the response serializer there through responseObject(), and then submits one of the
 * caller's blocks to the completion queue. The serialized object, image and error are cached under
 * the lock inherited from the connection operation. A serialization error is reported by error()
 * from then on, so callers see it in the same place as a transport error. Pausing rewrites the
 * request so that a resumed load asks for the missing bytes.
 */
#include "puffin/networking/PFNHTTPRequestOperation.h"

#include <cstdio>
#include <cstdlib>

#include "platform/dispatch/Group.h"
#include "platform/dispatch/Queue.h"
#include "puffin/networking/PFNNetworking.h"

namespace {

// Allocated once and deliberately never destroyed, so blocks still running while the process exits
// do not meet a destroyed queue. The completion group below is kept the same way.
const std::shared_ptr<platform::Queue>& processingQueue() {
    static const auto* queue = new std::shared_ptr<platform::Queue>(
        platform::Queue::concurrent(PFNNetworkingName("networking.http-request.processing")));
    return *queue;
}

const std::shared_ptr<platform::Group>& sharedHTTPCompletionGroup() {
    static const auto* group =
        new std::shared_ptr<platform::Group>(std::make_shared<platform::Group>());
    return *group;
}

}  // namespace

std::shared_ptr<PFNHTTPRequestOperation> PFNHTTPRequestOperation::create(
    platform::net::URLRequest request) {
    return std::shared_ptr<PFNHTTPRequestOperation>(
        new PFNHTTPRequestOperation(std::move(request)));
}

PFNHTTPRequestOperation::PFNHTTPRequestOperation(platform::net::URLRequest request)
    : PFNURLConnectionOperation(std::move(request)),
      responseSerializer_(PFNHTTPResponseSerializer::serializer()) {}

std::shared_ptr<PFNHTTPResponseSerializer> PFNHTTPRequestOperation::responseSerializer() const {
    std::lock_guard lock(lock_);
    return responseSerializer_;
}

// The cached results belong to the old serializer. Clearing the error matters as much as clearing
// the object: error() would otherwise keep returning it, and responseObject() would refuse to
// serialize again.
void PFNHTTPRequestOperation::setResponseSerializer(
    std::shared_ptr<PFNHTTPResponseSerializer> serializer) {
    if (!serializer) {
        std::fprintf(stderr, "Invalid parameter not satisfying: %s\n", "responseSerializer");
        std::abort();
    }
    std::lock_guard lock(lock_);
    responseSerializer_ = std::move(serializer);
    responseObject_.reset();
    responseImage_.reset();
    responseSerializationError_.reset();
}

// The lock is held throughout, so two readers cannot serialize at once. error() takes the same
// lock again on this thread, so lock_ has to be recursive. After a failed serialization error() is
// set, which stops later reads from trying again.
std::optional<platform::Value> PFNHTTPRequestOperation::responseObject() {
    std::lock_guard lock(lock_);
    if (!responseObject_ && isFinished() && !error()) {
        const auto response = this->response();
        const auto data = responseData();
        platform::Error serializationError;
        auto object = responseSerializer_->responseObjectAndImageForResponseDataError(
            response ? &*response : nullptr, data ? &*data : nullptr, &serializationError);
        responseObject_ = std::move(object.value);
        responseImage_ = std::move(object.image);
        // An empty domain is how an untouched Error says that nothing went wrong.
        if (!serializationError.domain.empty()) responseSerializationError_ = serializationError;
    }
    return responseObject_;
}

std::optional<platform::render::Image> PFNHTTPRequestOperation::responseImage() {
    // The image is produced together with the object, so reading the object first fills
    // responseImage_.
    responseObject();
    std::lock_guard lock(lock_);
    return responseImage_;
}

std::optional<platform::Error> PFNHTTPRequestOperation::responseSerializationError() const {
    std::lock_guard lock(lock_);
    return responseSerializationError_;
}

std::optional<platform::Error> PFNHTTPRequestOperation::error() const {
    std::lock_guard lock(lock_);
    if (responseSerializationError_) return responseSerializationError_;
    return PFNURLConnectionOperation::error();
}

void PFNHTTPRequestOperation::setCompletionBlockWithSuccessFailure(SuccessBlock success,
                                                                   FailureBlock failure) {
    // Weak: an operation that never runs must not keep itself. When the block runs, the
    // connection operation's wrapper holds the operation.
    std::weak_ptr<PFNHTTPRequestOperation> weak =
        std::static_pointer_cast<PFNHTTPRequestOperation>(shared_from_this());
    // The completion queue is read when this block's work runs, not now, so a caller may set the
    // queue and group after this call, as the operation manager does.
    setCompletionBlock([weak, success = std::move(success), failure = std::move(failure)] {
        auto self = weak.lock();
        if (!self) return;
        auto group = self->completionGroup();
        // Entered before the hop to the processing queue, so a waiter on the caller's group cannot
        // see it empty in between. The count goes 1 here, 2 when a block is submitted, 1 when
        // processing leaves, and 0 after the block has run.
        if (group) group->enter();
        processingQueue()->async([self, group, success, failure] {
            auto queue = self->completionQueue();
            if (!queue) queue = platform::Queue::main();
            auto submitGroup = group ? group : sharedHTTPCompletionGroup();
            auto submit = [&](std::function<void()> block) {
                submitGroup->enter();
                queue->async([submitGroup, block = std::move(block)] {
                    block();
                    submitGroup->leave();
                });
            };
            // A load that already failed goes straight to the failure block without serializing.
            // Otherwise error() must be asked again after responseObject(), because serializing is
            // what can set it.
            if (auto error = self->error()) {
                if (failure) submit([self, failure, error = *error] { failure(self, error); });
            } else {
                auto object = self->responseObject();
                if (auto serializerError = self->error()) {
                    if (failure)
                        submit([self, failure, e = *serializerError] { failure(self, e); });
                } else if (success) {
                    submit([self, success, object] { success(self, object); });
                }
            }
            if (group) group->leave();
        });
    });
}

// The serializer is copied rather than shared, so changing the settings of one operation's
// serializer does not affect the other's.
std::shared_ptr<PFNHTTPRequestOperation> PFNHTTPRequestOperation::copy() const {
    auto other = create(request());
    copyInto(*other);
    other->setResponseSerializer(responseSerializer()->copy());
    return other;
}

platform::Dictionary PFNHTTPRequestOperation::encodeWithCoder() {
    platform::Dictionary archive = PFNURLConnectionOperation::encodeWithCoder();
    archive["responseSerializer"] = responseSerializer()->encodeWithCoder();
    return archive;
}

std::shared_ptr<PFNHTTPRequestOperation> PFNHTTPRequestOperation::operationWithCoder(
    const platform::Value& archive) {
    // The base reads the request; the fields are then read into an operation of this class.
    auto base = PFNURLConnectionOperation::operationWithCoder(archive);
    // An operation cannot be created without a request, so the base decodes one first. The
    // dictionary access below relies on this return for archives the base refuses.
    if (!base) return nullptr;
    auto operation = create(base->request());
    operation->decodeFromCoder(*archive.dictionary());
    if (const platform::Value* serializer = archive.find("responseSerializer")) {
        if (auto decoded = PFNHTTPResponseSerializer::serializerWithCoder(*serializer))
            operation->setResponseSerializer(std::move(decoded));
    }
    return operation;
}

// The base pauses first, and the offset is then taken from what the stream has written, to a file
// or else to memory. With 4096 bytes written the header becomes "bytes=4096-"; with neither kind
// of offset it is "bytes=0-".
void PFNHTTPRequestOperation::pause() {
    PFNURLConnectionOperation::pause();
    uint64_t offset = 0;
    auto stream = outputStream();
    if (auto fileOffset = stream->fileCurrentOffset()) {
        offset = *fileOffset;
    } else if (auto memory = stream->dataWrittenToMemory()) {
        offset = memory->size();
    }
    auto request = this->request();
    // If-Range makes the server send the remainder only while the ETag still matches; for a
    // changed resource it answers with the whole body. Without an ETag the range is requested
    // unconditionally.
    if (auto response = this->response()) {
        if (auto etag = response->valueForHeader("ETag"))
            request.setValueForHeader("If-Range", *etag);
    }
    request.setValueForHeader("Range", "bytes=" + std::to_string(offset) + "-");
    setRequest(std::move(request));
}

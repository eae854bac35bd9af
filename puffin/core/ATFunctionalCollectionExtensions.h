#pragma once
// Block-style walking, mapping, filtering and folding of arrays (std::vector, platform::Array)
// and dictionaries (std::map, platform::Dictionary), for the SDK's views and prefetcher. Every
// result is a new container; the argument is never changed. Dictionaries are walked in their
// own order (by key).

#include <map>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace ATFunctionalCollectionExtensions {

// ---- arrays

template <typename T, typename Block>
void each(const std::vector<T>& array, Block&& block) {
    for (const T& element : array)
        block(element);
}

// The accumulator starts as `initial` and becomes each block result, element by element.
template <typename T, typename Accumulator, typename Block>
Accumulator injectInitial(const std::vector<T>& array, Block&& block, Accumulator initial) {
    for (const T& element : array)
        initial = block(std::move(initial), element);
    return initial;
}

template <typename T, typename Block>
auto map(const std::vector<T>& array, Block&& block) {
    using Result = std::decay_t<std::invoke_result_t<Block&, const T&>>;
    std::vector<Result> empty;
    empty.reserve(array.size());
    return injectInitial(
        array,
        [&block](std::vector<Result> mapped, const T& element) {
            mapped.push_back(block(element));
            return mapped;
        },
        std::move(empty));
}

template <typename T, typename Block>
std::vector<T> filter(const std::vector<T>& array, Block&& block) {
    std::vector<T> kept;
    for (const T& element : array)
        if (block(element)) kept.push_back(element);
    return kept;
}

// Nothing for an empty array, the element of a one-element array; else element 0 combined with
// each later element in turn.
template <typename T, typename Block>
std::optional<T> reduce(const std::vector<T>& array, Block&& block) {
    if (array.empty()) return std::nullopt;
    T accumulator = array.front();
    for (size_t i = 1; i < array.size(); ++i)
        accumulator = block(std::move(accumulator), array[i]);
    return accumulator;
}

// ---- dictionaries

template <typename K, typename V, typename C, typename Block>
void each(const std::map<K, V, C>& dictionary, Block&& block) {
    for (const auto& [key, value] : dictionary)
        block(key, value);
}

// The same keys, each with the block's result for its entry.
template <typename K, typename V, typename C, typename Block>
auto map(const std::map<K, V, C>& dictionary, Block&& block) {
    using Result = std::decay_t<std::invoke_result_t<Block&, const K&, const V&>>;
    std::map<K, Result, C> mapped;
    for (const auto& [key, value] : dictionary)
        mapped.emplace(key, block(key, value));
    return mapped;
}

template <typename K, typename V, typename C, typename Block>
std::map<K, V, C> filter(const std::map<K, V, C>& dictionary, Block&& block) {
    std::map<K, V, C> kept;
    for (const auto& [key, value] : dictionary)
        if (block(key, value)) kept.emplace(key, value);
    return kept;
}

template <typename K, typename V, typename C, typename Accumulator, typename Block>
Accumulator injectInitial(const std::map<K, V, C>& dictionary, Block&& block, Accumulator initial) {
    for (const auto& [key, value] : dictionary)
        initial = block(std::move(initial), key, value);
    return initial;
}

template <typename K, typename V, typename C>
std::vector<K> keys(const std::map<K, V, C>& dictionary) {
    std::vector<K> all;
    all.reserve(dictionary.size());
    for (const auto& entry : dictionary)
        all.push_back(entry.first);
    return all;
}

template <typename K, typename V, typename C>
std::vector<V> objects(const std::map<K, V, C>& dictionary) {
    std::vector<V> all;
    all.reserve(dictionary.size());
    for (const auto& entry : dictionary)
        all.push_back(entry.second);
    return all;
}

// The receiver's entries and the other's; on a shared key the other's value wins.
template <typename K, typename V, typename C>
std::map<K, V, C> merge(const std::map<K, V, C>& dictionary, const std::map<K, V, C>& other) {
    std::map<K, V, C> merged = dictionary;
    for (const auto& [key, value] : other)
        merged.insert_or_assign(key, value);
    return merged;
}

// The receiver's entries without `key` ("delete" itself is a keyword).
template <typename K, typename V, typename C, typename Key>
std::map<K, V, C> deleteKey(const std::map<K, V, C>& dictionary, const Key& key) {
    std::map<K, V, C> rest = dictionary;
    if (auto it = rest.find(key); it != rest.end()) rest.erase(it);
    return rest;
}

}  // namespace ATFunctionalCollectionExtensions

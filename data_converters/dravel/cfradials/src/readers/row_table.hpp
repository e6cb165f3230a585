// Rows of values, one row per ray, kept in few large allocations: the rows
// a table is made with lie one after the other in one zero-filled block, and
// blocks of 2 MiB and more are mapped memory advised for transparent huge
// pages, so that filling a field costs a few page faults instead of one per
// 4 KiB. A table behaves as a vector of vectors: a copy copies the values
// into a block of its own; take_rows() moves rows into a new table in O(1)
// per row and leaves them empty in the source. The block lives as long as a
// table holds rows of it.
// SPDX-License-Identifier: LicenseRef-Ostrane
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace cfr2 {

namespace detail {

// `bytes` zero bytes, aligned for any value type; mapped and advised for
// huge pages from kMappedBlockBytes on, from the heap below. Throws
// std::bad_alloc when no memory is left.
class value_block {
public:
    static constexpr std::size_t kMappedBlockBytes = std::size_t{2} << 20;

    explicit value_block(std::size_t bytes);
    value_block(const value_block&) = delete;
    value_block& operator=(const value_block&) = delete;
    ~value_block();

    void* data() const noexcept { return data_; }
    bool mapped() const noexcept { return mapped_bytes_ != 0; }

private:
    void* data_ = nullptr;
    std::size_t mapped_bytes_ = 0; // 0: heap memory (or none)
};

} // namespace detail

// One row: a view of its values, as a span; compares with a vector of the
// same values and converts to one.
template <class T>
class row_view {
public:
    using value_type = std::remove_const_t<T>;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    row_view() = default;
    row_view(T* data, std::size_t size) noexcept : data_(data), size_(size) {}

    T* begin() const noexcept { return data_; }
    T* end() const noexcept { return data_ + size_; }
    T* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T& operator[](std::size_t i) const noexcept { return data_[i]; }
    T& front() const noexcept { return data_[0]; }
    T& back() const noexcept { return data_[size_ - 1]; }

    operator std::span<T>() const noexcept { return {data_, size_}; }
    template <class U = T>
    requires(!std::is_const_v<U>) operator row_view<const U>() const noexcept { return {data_, size_}; }
    operator std::vector<value_type>() const { return std::vector<value_type>(begin(), end()); }

    friend bool operator==(const row_view& a, const std::vector<value_type>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

template <class T, class U>
requires std::is_same_v<std::remove_const_t<T>, std::remove_const_t<U>>
bool operator==(const row_view<T>& a, const row_view<U>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

template <class T>
class row_table {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_const_v<T>);

    struct extent {
        T* data;
        std::size_t size;
    };

    // Yields rows by value (R is row_view<T> or row_view<const T>).
    template <class R>
    class basic_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::forward_iterator_tag;
        using value_type = R;
        using reference = R;
        using pointer = void;
        using difference_type = std::ptrdiff_t;

        basic_iterator() = default;
        explicit basic_iterator(const extent* at) noexcept : at_(at) {}
        R operator*() const noexcept { return R(at_->data, at_->size); }
        basic_iterator& operator++() noexcept {
            ++at_;
            return *this;
        }
        basic_iterator operator++(int) noexcept {
            basic_iterator was = *this;
            ++at_;
            return was;
        }
        friend bool operator==(const basic_iterator&, const basic_iterator&) = default;

    private:
        const extent* at_ = nullptr;
    };

public:
    using row = row_view<T>;
    using const_row = row_view<const T>;
    using iterator = basic_iterator<row>;
    using const_iterator = basic_iterator<const_row>;

    row_table() = default;

    // `rows` rows of `cols` zero values; throws std::length_error when that
    // many values cannot be held.
    row_table(std::size_t rows, std::size_t cols) { allocate(rows, cols); }

    // `rows` rows of `cols` values written by fill(std::span<T>), which gets
    // all rows x cols values of the new table at once, row after row.
    template <class Fill>
    row_table(std::size_t rows, std::size_t cols, Fill&& fill) {
        T* values = allocate(rows, cols);
        fill(std::span<T>(values, rows * cols));
    }

    // Copies of rows first .. first + count - 1 of `other`; throws
    // std::out_of_range when they are not all there.
    row_table(const row_table& other, std::size_t first, std::size_t count) {
        check_range(other, first, count);
        copy_from(other.rows_.data() + first, count);
    }

    row_table(const row_table& other) { copy_from(other.rows_.data(), other.rows_.size()); }
    row_table(row_table&& other) noexcept = default;
    row_table& operator=(const row_table& other) {
        if (this != &other) *this = row_table(other);
        return *this;
    }
    row_table& operator=(row_table&& other) noexcept = default;
    ~row_table() = default;

    // Rows first .. first + count - 1 of `from` without copying their values;
    // they are left empty in `from`. Throws std::out_of_range when they are
    // not all there.
    static row_table take_rows(row_table& from, std::size_t first, std::size_t count) {
        check_range(from, first, count);
        row_table out;
        out.rows_.reserve(count);
        for (std::size_t i = first; i < first + count; ++i) {
            out.rows_.push_back(from.rows_[i]);
            from.rows_[i] = extent{nullptr, 0};
        }
        out.block_ = from.block_;
        return out;
    }

    std::size_t size() const noexcept { return rows_.size(); }
    bool empty() const noexcept { return rows_.empty(); }

    row operator[](std::size_t i) noexcept { return row(rows_[i].data, rows_[i].size); }
    const_row operator[](std::size_t i) const noexcept { return const_row(rows_[i].data, rows_[i].size); }
    row front() noexcept { return (*this)[0]; }
    const_row front() const noexcept { return (*this)[0]; }
    row back() noexcept { return (*this)[rows_.size() - 1]; }
    const_row back() const noexcept { return (*this)[rows_.size() - 1]; }

    iterator begin() noexcept { return iterator(rows_.data()); }
    iterator end() noexcept { return iterator(rows_.data() + rows_.size()); }
    const_iterator begin() const noexcept { return const_iterator(rows_.data()); }
    const_iterator end() const noexcept { return const_iterator(rows_.data() + rows_.size()); }

    // Number of values in all rows.
    std::size_t value_count() const noexcept {
        std::size_t n = 0;
        for (const extent& r : rows_) n += r.size;
        return n;
    }

private:
    static void check_range(const row_table& t, std::size_t first, std::size_t count) {
        if (first > t.rows_.size() || count > t.rows_.size() - first)
            throw std::out_of_range("rows outside the table");
    }

    T* allocate(std::size_t rows, std::size_t cols) {
        if (cols != 0 && rows > max_values() / cols)
            throw std::length_error("too many values for a row table");
        const std::size_t n = rows * cols;
        T* values = nullptr;
        if (n != 0) {
            block_ = std::make_shared<detail::value_block>(n * sizeof(T));
            values = static_cast<T*>(block_->data());
        }
        rows_.reserve(rows);
        for (std::size_t i = 0; i < rows; ++i)
            rows_.push_back(extent{n != 0 ? values + i * cols : nullptr, cols});
        return values;
    }

    void copy_from(const extent* src, std::size_t count) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < count; ++i) n += src[i].size;
        T* out = nullptr;
        if (n != 0) {
            block_ = std::make_shared<detail::value_block>(n * sizeof(T));
            out = static_cast<T*>(block_->data());
        }
        rows_.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (src[i].size == 0) {
                rows_.push_back(extent{nullptr, 0});
                continue;
            }
            std::copy_n(src[i].data, src[i].size, out);
            rows_.push_back(extent{out, src[i].size});
            out += src[i].size;
        }
    }

    static constexpr std::size_t max_values() noexcept {
        return static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T);
    }

    std::vector<extent> rows_;
    std::shared_ptr<detail::value_block> block_;
};

} // namespace cfr2

#pragma once

// Strict readers for the model and table resources. Every function reports a wrong type,
// a missing key or a value that does not fit with false instead of converting it.

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace korvid::modeljson
{

inline bool readNumber (const nlohmann::json& v, double& out)
{
    if (! v.is_number())
        return false;

    const double d = v.get<double>();
    if (! std::isfinite (d))
        return false;

    out = d;
    return true;
}

// A number that stays finite in single precision.
inline bool readFloat (const nlohmann::json& v, float& out)
{
    double d = 0.0;
    if (! readNumber (v, d))
        return false;

    const float f = static_cast<float> (d);
    if (! std::isfinite (f))
        return false;

    out = f;
    return true;
}

// A number in int range; a fractional value is truncated.
inline bool readInt (const nlohmann::json& v, int& out)
{
    if (v.is_number_integer())
    {
        if (v.is_number_unsigned())
        {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t> (std::numeric_limits<int>::max()))
                return false;
            out = static_cast<int> (u);
            return true;
        }

        const auto i = v.get<std::int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            return false;
        out = static_cast<int> (i);
        return true;
    }

    double d = 0.0;
    if (! readNumber (v, d))
        return false;

    if (d <= static_cast<double> (std::numeric_limits<int>::min()) - 1.0
        || d >= static_cast<double> (std::numeric_limits<int>::max()) + 1.0)
        return false;

    out = static_cast<int> (d);
    return true;
}

// Optional member of an object: absent keeps `out`, present must read.
template <typename Reader, typename T>
bool readOptional (const nlohmann::json& obj, const char* key, T& out, Reader reader)
{
    if (! obj.is_object())
        return false;

    const auto it = obj.find (key);
    if (it == obj.end())
        return true;

    return reader (*it, out);
}

inline bool readBool (const nlohmann::json& v, bool& out)
{
    if (! v.is_boolean())
        return false;

    out = v.get<bool>();
    return true;
}

inline bool readString (const nlohmann::json& v, std::string& out)
{
    if (! v.is_string())
        return false;

    out = v.get<std::string>();
    return true;
}

// Flattens nested arrays depth-first in document order. Only numbers (finite as floats) are
// accepted as leaves. Iterative, so a hostile nesting depth cannot exhaust the stack.
inline bool flattenTensor (const nlohmann::json& root, std::vector<float>& out)
{
    out.clear();

    if (! root.is_array())
    {
        float f = 0.0f;
        if (! readFloat (root, f))
            return false;
        out.push_back (f);
        return true;
    }

    std::vector<std::pair<const nlohmann::json*, std::size_t>> stack;
    stack.emplace_back (&root, 0);

    while (! stack.empty())
    {
        auto& [node, index] = stack.back();

        if (index >= node->size())
        {
            stack.pop_back();
            continue;
        }

        const nlohmann::json& child = (*node)[index++];

        if (child.is_array())
        {
            stack.emplace_back (&child, 0);
            continue;
        }

        float f = 0.0f;
        if (! readFloat (child, f))
            return false;
        out.push_back (f);
    }

    return true;
}

inline bool readTensor (const nlohmann::json& weights, const std::string& name, std::vector<float>& out)
{
    if (! weights.is_object())
        return false;

    const auto it = weights.find (name);
    if (it == weights.end())
        return false;

    return flattenTensor (*it, out);
}

inline bool readTensor (const nlohmann::json& weights, const std::string& name, std::vector<float>& out,
                        std::size_t expectedCount)
{
    return readTensor (weights, name, out) && out.size() == expectedCount;
}

// Parses with exceptions on and comments refused; false for anything that is not JSON.
inline bool parseDocument (const std::string& text, nlohmann::json& out)
{
    try
    {
        out = nlohmann::json::parse (text, nullptr, true, false);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

} // namespace korvid::modeljson

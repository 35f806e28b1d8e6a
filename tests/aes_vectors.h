// Known answers of AES-128 shared by the cipher tests: the CBC example of the
// published block-cipher-modes examples (key, vector, four blocks) and the
// standard's one-block example, with the hex reader they are written in.
#pragma once

#include <string>
#include <vector>

#include "fs/base.h"

namespace zoq {
namespace aestest {

inline std::vector<u8> unhex(const std::string& s) {
  std::vector<u8> v;
  for (size_t i = 0; i + 1 < s.size(); i += 2) v.push_back(u8(std::stoi(s.substr(i, 2), nullptr, 16)));
  return v;
}

struct CbcExample {
  std::vector<u8> key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
  std::vector<u8> iv = unhex("000102030405060708090a0b0c0d0e0f");
  std::vector<u8> plain = unhex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  std::vector<u8> cipher = unhex(
      "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
};

// One block, so CBC with a zero vector is the bare cipher.
struct BlockExample {
  std::vector<u8> key = unhex("000102030405060708090a0b0c0d0e0f");
  std::vector<u8> plain = unhex("00112233445566778899aabbccddeeff");
  std::vector<u8> cipher = unhex("69c4e0d86a7b0430d8cdb78070b4c55a");
};

}  // namespace aestest
}  // namespace zoq

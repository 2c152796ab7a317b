#include "index/index_writer.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/names.h"
#include "common/process.h"
#include "common/utf8.h"

namespace daverova {
namespace {

// Appends `text` as a JSON string. Bytes that are not valid UTF-8 become U+FFFD, and the
// line separators U+2028 and U+2029 are escaped too, so that the file is a script for every
// engine and JSON for every reader (the PHP skin reads the same files).
void append_json_string(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t pos = 0;
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++pos;
    } else if (c < 0x20) {
      out.append("\\u00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
      ++pos;
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++pos;
    } else {
      // One UTF-8 sequence, checked as the tokenizer checks it.
      char32_t cp = 0;
      const size_t length = decode_utf8(text, pos, cp);
      if (length == 0) {
        out.append("\\ufffd");
        ++pos;
      } else if (cp == 0x2028 || cp == 0x2029) {
        out.append(cp == 0x2028 ? "\\u2028" : "\\u2029");
        pos += length;
      } else {
        out.append(text.substr(pos, length));
        pos += length;
      }
    }
  }
  out.push_back('"');
}

// A number of a list: its digits in base 32, the most significant first, each but the last
// from the second half of kNumberDigits and the last from the first, so that numbers follow
// each other without a separator; below 32 a number takes one character, below 1,024 two.
void append_number(std::string& out, uint32_t value) {
  char digits[8];
  int n = 0;
  digits[n++] = kNumberDigits[value % 32];
  for (value /= 32; value != 0; value /= 32) digits[n++] = kNumberDigits[32 + value % 32];
  while (n > 0) out.push_back(digits[--n]);
}

// The postings of one word, flat, for each page it occurs on (in page order): the page
// number, the count of places, then the places. One vector per word rather than one per page
// and word: gathering the words of 2,000 pages then costs a few allocations per word.
struct Postings {
  std::vector<uint32_t> data;
  size_t count_at = 0;  ///< Where the count of the last page stands in `data`.
};

// A word and its postings, as the words are put in order.
using WordEntry = const std::pair<const std::string, Postings>*;

bool by_word(WordEntry a, WordEntry b) { return a->first < b->first; }

// Every file of the index is a script that hands its data to daverovaIndex(); the data is
// JSON, so that a reader without JavaScript (the PHP skin) takes it between the parentheses.
std::string script(const std::string& json) { return "daverovaIndex(" + json + ");\n"; }

// A shard file of the words sorted[begin, end), all of key `key`, as lists of numbers
// (append_number). The words file lists each word and then its pages: for each, its
// difference from the page before, doubled, plus one when the word stands there more than
// once, and then its count less two. The places file lists, in the same order and without the
// words, each word's places: for each of those pages, as many numbers as its count, the first
// place and then each one's difference from the place before.
IndexFile shard_file(const std::vector<WordEntry>& sorted, size_t begin, size_t end,
                     const std::string& key, std::string_view generation, bool places_file) {
  std::string json = places_file ? "{\"kind\":\"places\",\"key\":\"" + key + "\",\"places\":["
                                 : "{\"kind\":\"words\",\"key\":\"" + key + "\",\"words\":[";
  for (size_t w = begin; w < end; ++w) {
    if (w > begin) json.push_back(',');
    if (!places_file) {
      append_json_string(json, sorted[w]->first);
      json.push_back(',');
    }
    json.push_back('"');
    const std::vector<uint32_t>& data = sorted[w]->second.data;
    uint32_t previous_page = 0;
    for (size_t at = 0; at < data.size();) {
      const uint32_t page = data[at];
      const uint32_t count = data[at + 1];
      if (places_file) {
        uint32_t previous_place = 0;
        for (uint32_t k = 0; k < count; ++k) {
          const uint32_t place = data[at + 2 + k];
          append_number(json, place - previous_place);
          previous_place = place;
        }
      } else {
        append_number(json, (page - previous_page) * 2 + (count > 1 ? 1 : 0));
        previous_page = page;
        if (count > 1) append_number(json, count - 2);
      }
      at += 2 + count;
    }
    json.push_back('"');
  }
  json += "]}";
  return IndexFile{data_file_name(generation, places_file ? 'p' : 'w', key), script(json)};
}

// The folder of the data files of `generation`, ending in a slash.
std::string data_folder(std::string_view generation) {
  std::string folder = std::string(kIndexFolder) + "/";
  if (!generation.empty()) folder.append(generation).push_back('/');
  return folder;
}

}  // namespace

std::string data_file_name(std::string_view generation, char folder, std::string_view stem) {
  std::string name = data_folder(generation);
  name.push_back(folder);
  name.push_back('/');
  name.append(stem).append(".js");
  return name;
}

std::string fold_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool blank = false;
  for (const char c : text) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      blank = !out.empty();
    } else {
      if (blank) out.push_back(' ');
      blank = false;
      out.push_back(c);
    }
  }
  return out;
}

std::string shard_key(std::string_view word) {
  static const char kHex[] = "0123456789abcdef";
  std::string key;
  size_t points = 0;
  for (const char byte : word) {
    const auto c = static_cast<unsigned char>(byte);
    if ((c & 0xC0u) != 0x80u && ++points > 2) break;
    key.push_back(kHex[c >> 4]);
    key.push_back(kHex[c & 15]);
  }
  return key;
}

void prepare_page(PageText& page, std::string_view raw, const FoldTable& table) {
  page.text = fold_white_space(raw);
  const std::vector<Token> tokens = tokenize(page.text, table);
  page.words.clear();
  page.hyphenated.clear();
  for (size_t i = 0; i < tokens.size(); ++i) {
    page.words.push_back(tokens[i].word);
    // "partic- ularly": a word, a hyphen, the blank of the line end, a word in lower case.
    const size_t end = tokens[i].end;
    if (i + 1 < tokens.size() && tokens[i + 1].begin == end + 2 && page.text[end] == '-' &&
        page.text[end + 1] == ' ' && page.text[end + 2] >= 'a' && page.text[end + 2] <= 'z') {
      page.hyphenated.emplace_back(static_cast<uint32_t>(i), tokens[i].word + tokens[i + 1].word);
    }
  }
  page.prepared = true;
}

std::vector<int32_t> covering_bookmarks(size_t page_count,
                                        const std::vector<IndexBookmark>& marks) {
  std::vector<int32_t> cover(page_count, -1);
  // The bookmarks in page order, the later of two at one page winning, as the table of
  // contents marks them.
  std::vector<int32_t> order;
  for (size_t i = 0; i < marks.size(); ++i) {
    if (marks[i].page >= 1) order.push_back(static_cast<int32_t>(i));
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return marks[a].page < marks[b].page; });
  size_t next = 0;
  int32_t current = -1;
  for (size_t page = 1; page <= page_count; ++page) {
    while (next < order.size() && static_cast<size_t>(marks[order[next]].page) <= page) {
      current = order[next++];
    }
    cover[page - 1] = current;
  }
  return cover;
}

IndexFile text_file(uint32_t first, const std::vector<const PageText*>& pages,
                    const TextCodes& codes, std::string_view generation) {
  std::string json = "{\"kind\":\"text\",\"first\":";
  append_decimal(json, first);
  json += ",\"texts\":[";
  bool any = false;
  for (size_t i = 0; i < pages.size(); ++i) {
    const PageText& page = *pages[i];
    if (i > 0) json.push_back(',');
    append_json_string(json, page.read ? codes.encode(page.text) : std::string());
    any = any || (page.read && !page.text.empty());
  }
  json += "]}";
  if (!any) return {};
  return IndexFile{data_file_name(generation, 't', page_name(first)), script(json)};
}

IndexFile codes_file(const TextCodes& codes, std::string_view generation) {
  std::string json = "{\"kind\":\"codes\",\"codes\":[";
  for (size_t i = 0; i < codes.codes().size(); ++i) {
    if (i > 0) json.push_back(',');
    append_json_string(json, codes.codes()[i]);
  }
  json += "]}";
  return IndexFile{data_folder(generation) + "codes.js", script(json)};
}

std::vector<std::string_view> texts_of(const std::vector<PageText>& pages) {
  std::vector<std::string_view> texts;
  texts.reserve(pages.size());
  for (const PageText& page : pages) {
    if (page.read) texts.push_back(page.text);
  }
  return texts;
}

struct IndexBuilder::Words {
  std::vector<std::unordered_map<std::string, Postings>> maps;
  // A shard key's words: sorted[part][begin, end).
  struct KeyRun {
    std::string key;
    unsigned part;
    size_t begin;
    size_t end;
  };
  std::vector<std::vector<WordEntry>> sorted;  ///< by part: its words in byte order, once sorted
  std::vector<std::vector<KeyRun>> part_runs;  ///< by part: its keys, once sorted
  std::vector<KeyRun> runs;                    ///< every key in order, once ordered
  std::vector<std::unordered_set<std::string>> keys;  ///< by part: the keys seen
  std::vector<std::vector<std::string>> new_keys;     ///< by part: not yet taken
};

namespace {

// The part a word belongs to: a function of the word alone, so each word lands in one part.
size_t part_of(const std::string& word, size_t parts) {
  const auto a = static_cast<unsigned char>(word[0]);
  const auto b = word.size() > 1 ? static_cast<unsigned char>(word[1]) : 0u;
  return (a * 31u + b) % parts;
}

}  // namespace

IndexBuilder::IndexBuilder(unsigned parts) : words_(std::make_unique<Words>()) {
  words_->maps.resize(parts == 0 ? 1 : parts);
  words_->keys.resize(words_->maps.size());
  words_->sorted.resize(words_->maps.size());
  words_->part_runs.resize(words_->maps.size());
  words_->new_keys.resize(words_->maps.size());
  for (auto& map : words_->maps) map.reserve((1u << 16) / words_->maps.size());
}
IndexBuilder::~IndexBuilder() = default;

void IndexBuilder::sort_part(unsigned part) {
  std::vector<WordEntry>& sorted = words_->sorted[part];
  sorted.clear();
  sorted.reserve(words_->maps[part].size());
  for (const auto& entry : words_->maps[part]) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), by_word);
  std::vector<Words::KeyRun>& runs = words_->part_runs[part];
  runs.clear();
  for (size_t i = 0; i < sorted.size();) {
    std::string key = shard_key(sorted[i]->first);
    size_t j = i + 1;
    while (j < sorted.size() && shard_key(sorted[j]->first) == key) ++j;
    runs.push_back(Words::KeyRun{std::move(key), part, i, j});
    i = j;
  }
}

size_t IndexBuilder::order_words() {
  // The words of one key all fall in one part (the part is a function of their first two
  // bytes), and the words in byte order have their keys in order: the parts' keys merged.
  words_->runs.clear();
  for (unsigned part = 0; part < parts(); ++part) {
    if (words_->sorted[part].size() != words_->maps[part].size()) sort_part(part);
    std::vector<Words::KeyRun> merged;
    merged.reserve(words_->runs.size() + words_->part_runs[part].size());
    std::merge(std::make_move_iterator(words_->runs.begin()),
               std::make_move_iterator(words_->runs.end()),
               std::make_move_iterator(words_->part_runs[part].begin()),
               std::make_move_iterator(words_->part_runs[part].end()), std::back_inserter(merged),
               [](const Words::KeyRun& a, const Words::KeyRun& b) { return a.key < b.key; });
    words_->runs.swap(merged);
    words_->part_runs[part].clear();
  }
  return words_->runs.size();
}

IndexFile IndexBuilder::shard(size_t key, bool places, std::string_view generation) const {
  const Words::KeyRun& run = words_->runs[key];
  return shard_file(words_->sorted[run.part], run.begin, run.end, run.key, generation, places);
}

unsigned IndexBuilder::parts() const { return static_cast<unsigned>(words_->maps.size()); }

std::vector<std::string> IndexBuilder::take_new_keys(unsigned part) {
  std::vector<std::string> taken;
  taken.swap(words_->new_keys[part]);
  return taken;
}

void IndexBuilder::add_hyphenated(uint32_t number,
                                  const std::vector<std::pair<uint32_t, std::string>>& hyphenated) {
  for (unsigned part = 0; part < parts(); ++part) add_hyphenated_part(part, number, hyphenated);
}

void IndexBuilder::add_hyphenated_part(
    unsigned part, uint32_t number,
    const std::vector<std::pair<uint32_t, std::string>>& hyphenated) {
  const size_t parts = words_->maps.size();
  for (const auto& [place, joined] : hyphenated) {
    if (parts > 1 && part_of(joined, parts) != part) continue;
    auto& map = words_->maps[part];
    const auto found = map.find(joined);
    if (found == map.end()) continue;  // nowhere whole: the parts stay two words
    std::vector<uint32_t>& data = found->second.data;
    // The page's block [page, count, places...] in page order: found, or made where it goes.
    size_t at = 0;
    while (at < data.size() && data[at] < number) at += 2 + data[at + 1];
    if (at == data.size() || data[at] != number) {
      data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), {number, 0});
    }
    for (const uint32_t p : {place, place + 1}) {
      auto first = data.begin() + static_cast<std::ptrdiff_t>(at + 2);
      const auto last = first + data[at + 1];
      const auto where = std::lower_bound(first, last, p);
      if (where != last && *where == p) continue;
      data.insert(where, p);
      ++data[at + 1];
    }
    // The last page's count stands where it stood, or moved with an insertion before it.
    size_t last_page = 0;
    for (size_t k = 0; k < data.size(); k += 2 + data[k + 1]) last_page = k;
    found->second.count_at = last_page + 1;
  }
}

void IndexBuilder::add_page(uint32_t number, const std::vector<std::string>& words,
                            const std::vector<std::vector<std::string>>& titles) {
  for (unsigned part = 0; part < parts(); ++part) add_page_part(part, number, words, titles);
}

void IndexBuilder::add_page_part(unsigned part, uint32_t number,
                                 const std::vector<std::string>& words,
                                 const std::vector<std::vector<std::string>>& titles) {
  auto& map = words_->maps[part];
  const size_t parts = words_->maps.size();
  const auto add = [&](const std::string& word, uint32_t position) {
    if (parts > 1 && part_of(word, parts) != part) return;
    Postings& postings = map[word];
    if (postings.data.empty()) {
      std::string key = shard_key(word);
      if (words_->keys[part].insert(key).second) words_->new_keys[part].push_back(std::move(key));
    }
    if (postings.data.empty() || postings.data[postings.count_at - 1] != number) {
      postings.data.push_back(number);
      postings.count_at = postings.data.size();
      postings.data.push_back(0);
    }
    ++postings.data[postings.count_at];
    postings.data.push_back(position);
  };
  auto position = static_cast<uint32_t>(words.size());
  for (uint32_t i = 0; i < position; ++i) add(words[i], i);
  for (const std::vector<std::string>& title : titles) {
    ++position;
    for (const std::string& word : title) add(word, position++);
  }
}

std::vector<std::vector<std::vector<std::string>>> titles_by_page(
    size_t page_count, const std::vector<IndexBookmark>& marks, const FoldTable& table) {
  std::vector<std::vector<std::vector<std::string>>> titles(page_count);
  for (const IndexBookmark& mark : marks) {
    if (mark.page < 1 || static_cast<size_t>(mark.page) > page_count) continue;
    std::vector<std::string> words = words_of(mark.title, table);
    if (!words.empty()) titles[mark.page - 1].push_back(std::move(words));
  }
  return titles;
}

std::vector<IndexFile> IndexBuilder::finish(const std::vector<bool>& read,
                                            const std::vector<IndexBookmark>& marks,
                                            unsigned threads, std::string_view generation) {
  // The shards, each key's two, built on `threads` threads into slots of their own.
  const size_t keys = order_words();
  std::vector<IndexFile> files(2 * keys);
  std::atomic<size_t> next{0};
  std::atomic<bool> out_of_memory{false};
  const auto work = [&]() {
    try {
      for (size_t f = next++; f < files.size() && !out_of_memory; f = next++) {
        files[f] = shard(f / 2, f % 2 == 1, generation);
      }
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
  };
  std::vector<std::thread> pool;
  try {
    for (unsigned t = 1; t < threads && t < keys; ++t) pool.push_back(start_worker(work));
  } catch (const std::system_error&) {
    // Fewer threads build them.
  } catch (const std::bad_alloc&) {
  }
  work();
  for (std::thread& t : pool) t.join();
  if (out_of_memory) throw std::bad_alloc();
  files.push_back(description(read, marks, generation));
  return files;
}

IndexFile IndexBuilder::description(const std::vector<bool>& read,
                                    const std::vector<IndexBookmark>& marks,
                                    std::string_view generation) const {
  std::string meta = "{\"kind\":\"meta\",\"version\":4,";
  if (!generation.empty()) {
    meta += "\"generation\":";
    append_json_string(meta, generation);
    meta.push_back(',');
  }
  meta += "\"pages\":";
  append_decimal(meta, static_cast<int64_t>(read.size()));
  meta += ",\"chunk\":";
  append_decimal(meta, kTextChunk);
  meta += ",\"keys\":[";
  for (size_t i = 0; i < words_->runs.size(); ++i) {
    if (i > 0) meta.push_back(',');
    meta += "\"" + words_->runs[i].key + "\"";
  }
  meta += "],\"marks\":[";
  for (size_t i = 0; i < marks.size(); ++i) {
    if (i > 0) meta.push_back(',');
    meta.push_back('[');
    append_decimal(meta, marks[i].page);
    meta.push_back(',');
    append_decimal(meta, marks[i].level);
    meta.push_back(',');
    append_json_string(meta, marks[i].title);
    meta.push_back(']');
  }
  // The pages that could not be read, so that a search can tell them from pages without
  // the words. The bookmark that covers each page, the readers find from the marks.
  meta += "],\"unread\":[";
  bool first = true;
  for (size_t i = 0; i < read.size(); ++i) {
    if (read[i]) continue;
    if (!first) meta.push_back(',');
    first = false;
    append_decimal(meta, static_cast<int64_t>(i + 1));
  }
  meta += "],\"fold\":";
  append_json_string(meta, FoldTable::builtin_text());
  meta += "}";
  return IndexFile{std::string(kIndexFolder) + "/meta.js", script(meta)};
}

std::vector<IndexFile> build_index(const std::vector<PageText>& pages,
                                   const std::vector<IndexBookmark>& marks,
                                   const FoldTable& table) {
  std::vector<IndexFile> files;
  IndexBuilder builder;
  std::vector<bool> read;
  const auto titles = titles_by_page(pages.size(), marks, table);
  for (size_t i = 0; i < pages.size(); ++i) {
    const PageText& page = pages[i];
    const auto number = static_cast<uint32_t>(i + 1);
    read.push_back(page.read);
    if (!page.read) continue;
    builder.add_page(number, page.prepared ? page.words : words_of(page.text, table), titles[i]);
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    if (pages[i].read) builder.add_hyphenated(static_cast<uint32_t>(i + 1), pages[i].hyphenated);
  }
  const TextCodes codes(texts_of(pages));
  files.push_back(codes_file(codes));
  for (size_t first = 0; first < pages.size(); first += kTextChunk) {
    std::vector<const PageText*> chunk;
    for (size_t i = first; i < std::min<size_t>(first + kTextChunk, pages.size()); ++i) {
      chunk.push_back(&pages[i]);
    }
    IndexFile text = text_file(static_cast<uint32_t>(first + 1), chunk, codes);
    if (!text.name.empty()) files.push_back(std::move(text));
  }
  for (IndexFile& file : builder.finish(read, marks)) files.push_back(std::move(file));
  return files;
}

}  // namespace daverova

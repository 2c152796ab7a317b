  /* --- search core: begin --- */
  // Everything below up to "search core: end" touches no page: the tests and the benchmarks
  // run it on its own. load(kind, key, path, fresh) gives a promise of a file's data, or of
  // null; `fresh` asks for the file past any cache (the description of a newer index).
  //
  // The cost of a query is bounded, as the PHP skin bounds it: the first MAX_BYTES bytes of
  // it (UTF-8), each word or phrase once, the first MAX_WORDS words of them; the places of the
  // words are read for the pages that hold them all, and the nearness of the words is scored
  // only while they hold at most PLACE_BUDGET places.
  function daverovaSearchCore(load) {
    var MAX_BYTES = 200;
    var MAX_WORDS = 10;
    var PLACE_BUDGET = 50000;
    var rules = [];

    function parseFold(text) {
      var list = [];
      text.split("\n").forEach(function (line) {
        if (!line || line.charAt(0) === "#") return;
        var m = /^([0-9A-Fa-f]+)(?:\.\.([0-9A-Fa-f]+))? (split|drop|map)(?: (.+))?$/.exec(line);
        if (!m) return;
        var first = parseInt(m[1], 16);
        list.push({ first: first, last: m[2] ? parseInt(m[2], 16) : first, kind: m[3], text: m[4] || "" });
      });
      list.sort(function (a, b) { return a.first - b.first; });
      return list;
    }
    // "keep", "split", "drop", or the rule's text for "map".
    function classify(cp) {
      if (cp < 0x80) {
        return (cp >= 48 && cp <= 57) || (cp >= 65 && cp <= 90) || (cp >= 97 && cp <= 122) ? "keep" : "split";
      }
      var lo = 0, hi = rules.length - 1;
      while (lo <= hi) {
        var mid = (lo + hi) >> 1;
        var r = rules[mid];
        if (cp < r.first) hi = mid - 1;
        else if (cp > r.last) lo = mid + 1;
        else return r.kind === "map" ? { text: r.text } : r.kind;
      }
      return "keep";
    }
    // The folded words of text, with where each stands (string offsets), as daverova-index
    // splits and folds them. Lone surrogates split words, as bytes that are not UTF-8 do.
    function tokenize(text) {
      var tokens = [];
      var word = "", begin = 0, end = 0;
      for (var i = 0; i < text.length;) {
        var cp = text.codePointAt(i);
        var size = cp > 0xffff ? 2 : 1;
        var kind = cp >= 0xd800 && cp <= 0xdfff ? "split" : classify(cp);
        if (kind === "split") {
          if (word) tokens.push({ word: word, begin: begin, end: end });
          word = "";
        } else if (kind !== "drop" || word) {
          if (!word) begin = i;
          if (typeof kind === "object") word += kind.text;
          else if (kind === "keep") word += cp >= 65 && cp <= 90 ? String.fromCharCode(cp + 32) : String.fromCodePoint(cp);
          end = i + size;
        }
        i += size;
      }
      if (word) tokens.push({ word: word, begin: begin, end: end });
      return tokens;
    }
    function words(text) {
      return tokenize(text).map(function (t) { return t.word; });
    }
    function keyOf(word) {
      var points = Array.from(word).slice(0, 2).join("");
      var bytes = unescape(encodeURIComponent(points));
      var hex = "";
      for (var i = 0; i < bytes.length; i++) hex += ("0" + bytes.charCodeAt(i).toString(16)).slice(-2);
      return hex;
    }

    // A query: bare words, and phrases in quotes ("..." or typographic quotes). The last bare
    // word stands for every word it begins when the query does not end there and it has at
    // least two letters, so that results come while typing.
    // The longest start of `query` of at most MAX_BYTES bytes in UTF-8, whole characters.
    function cut(query) {
      var bytes = 0;
      for (var i = 0; i < query.length;) {
        var cp = query.codePointAt(i);
        var size = cp > 0xffff ? 2 : 1;
        bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (bytes > MAX_BYTES) return query.slice(0, i);
        i += size;
      }
      return query;
    }
    function parse(query) {
      query = cut(query);
      var terms = [];
      var re = /["\u201c\u201d\u201e]([^"\u201c\u201d\u201e]*)(["\u201c\u201d\u201e]?)|[^"\u201c\u201d\u201e]+/g;
      var m;
      while ((m = re.exec(query))) {
        if (m[1] !== undefined) {
          var w = words(m[1]);
          if (w.length === 1) terms.push({ word: w[0], prefix: false });
          else if (w.length > 1) terms.push({ phrase: w });
        } else {
          words(m[0]).forEach(function (word) { terms.push({ word: word, prefix: false }); });
        }
      }
      var last = terms[terms.length - 1];
      if (last && last.word && !/[\s"\u201c\u201d\u201e]$/.test(query) && Array.from(last.word).length >= 2) {
        last.prefix = true;
      }
      // Each word or phrase once, and MAX_WORDS words at most (a phrase counts its words).
      var seen = {};
      var kept = [];
      var count = 0;
      terms.forEach(function (t) {
        var id = t.phrase ? "\u0001" + t.phrase.join(" ") : (t.prefix ? "\u0002" : "") + t.word;
        var n = t.phrase ? t.phrase.length : 1;
        if (seen[id] || count + n > MAX_WORDS) return;
        seen[id] = true;
        count += n;
        kept.push(t);
      });
      return kept;
    }

    // One index as read: its description, the folder of its files and the files loaded, by
    // kind and key. A query keeps the index it began with to its end, snippets included. A
    // shard the description names that does not load means a newer index replaced this one:
    // `missing` tells the query to start again from the newer description.
    var index = null;
    var metaLoad = null;
    function get(st, kind, key, path) {
      var id = kind + ":" + key;
      if (!st.cache[id]) {
        st.cache[id] = load(kind, key, path).then(function (data) {
          if (data === null && (kind === "words" || kind === "places")) {
            st.missing = true;
            delete st.cache[id];
          }
          return data;
        });
      }
      return st.cache[id];
    }
    function shard(st, kind, key) {
      if (st.meta.keys.indexOf(key) < 0) return Promise.resolve(null);
      return get(st, kind, key, st.base + (kind === "words" ? "w/" : "p/") + key + ".js");
    }
    function pageName(n) {
      var digits = String(n);
      while (digits.length < 4) digits = "0" + digits;
      return "pg_" + digits;
    }
    // The texts of the pages stand a few pages a file, named after its first page. From
    // version 4 on they are written with codes: each character from U+0081 to U+07FF stands
    // for the text of its code (codes.js), and U+0080 makes the character after it itself.
    function pageText(st, n) {
      var first = n - ((n - 1) % (st.meta.chunk || 1));
      var codes = st.meta.version >= 4 ? codesOf(st) : Promise.resolve(null);
      var text = get(st, "text", String(first), st.base + "t/" + pageName(first) + ".js");
      return Promise.all([text, codes]).then(function (both) {
        var d = both[0];
        var t = d && d.texts ? d.texts[n - first] || "" : "";
        return both[1] && both[1].codes ? decodeText(t, both[1].codes) : t;
      });
    }
    function codesOf(st) {
      return get(st, "codes", "", st.base + "codes.js");
    }
    function decodeText(text, codes) {
      return text.replace(/\u0080([\s\S])|[\u0081-\u07ff]/g, function (m, itself) {
        if (itself !== undefined) return itself;
        var code = codes[m.charCodeAt(0) - 0x81];
        return typeof code === "string" ? code : m;
      });
    }
    // A shard as the query reads it: from version 4 on the words file lists each word and its
    // pages in turn, and the places file the words' places in the same order, without them.
    function wordsOf(data, version) {
      if (!data || version < 4) return { words: data && data.words, order: null };
      var map = Object.create(null), order = [], list = data.words || [];
      for (var i = 0; i + 1 < list.length; i += 2) {
        map[list[i]] = list[i + 1];
        order.push(list[i]);
      }
      return { words: map, order: order };
    }
    function placesOf(data, order) {
      if (!data || !order) return data && data.places;
      var map = Object.create(null), list = data.places || [];
      for (var i = 0; i < order.length && i < list.length; i++) map[order[i]] = list[i];
      return map;
    }
    // The bookmark that covers each page (an index of marks, or -1): the last of those at the
    // greatest page not after it. Before version 4 the description lists them.
    function coverOf(meta) {
      if (meta.cover) return meta.cover;
      var at = [];
      meta.marks.forEach(function (mark, i) {
        if (mark[0] >= 1 && mark[0] <= meta.pages) at[mark[0]] = i;
      });
      var cover = [], current = -1;
      for (var page = 1; page <= meta.pages; page++) {
        if (at[page] !== undefined) current = at[page];
        cover.push(current);
      }
      return cover;
    }

    // The lists of an index of version 3 are numbers without separators: base 32, the
    // digits before a number's last from the second half of DIGITS, its last from the first.
    var DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    var DIGIT = [];
    for (var d = 0; d < 128; d++) DIGIT.push(-1);
    for (var d2 = 0; d2 < DIGITS.length; d2++) DIGIT[DIGITS.charCodeAt(d2)] = d2;
    // A reader of the numbers of `text`: next() gives the next one, -1 past the last;
    // skip(n) passes n of them, only looking for the digits that end them.
    function numbers(text) {
      var i = 0;
      return {
        next: function () {
          var value = 0;
          while (i < text.length) {
            var c = text.charCodeAt(i++);
            var digit = c < 128 ? DIGIT[c] : -1;
            if (digit < 0) break;
            if (digit < 32) return value * 32 + digit;
            value = value * 32 + digit - 32;
          }
          i = text.length;
          return -1;
        },
        skip: function (n) {
          while (n > 0 && i < text.length) {
            var c = text.charCodeAt(i++);
            if ((c >= 65 && c <= 90) || (c >= 97 && c <= 102)) n--;
          }
        },
      };
    }
    // The postings of a word as {page: count}, and its places as {page: [positions]}.
    function decodeCounts(text, version) {
      var out = {};
      var page = 0;
      if (version >= 3) {
        // Each page's difference from the one before, doubled, plus one when the count
        // follows (less two).
        var list = numbers(text);
        for (var n = list.next(); n >= 0; n = list.next()) {
          page += Math.floor(n / 2);
          out[page] = n % 2 ? list.next() + 2 : 1;
        }
        return out;
      }
      text.split(",").forEach(function (entry) {
        var dot = entry.indexOf(".");
        page += parseInt(dot < 0 ? entry : entry.slice(0, dot), 36);
        out[page] = dot < 0 ? 1 : parseInt(entry.slice(dot + 1), 36);
      });
      return out;
    }
    // The places on the pages of `wanted` only: in version 3 as many numbers for each page
    // as its count, the first place and then the differences.
    function decodePlaces(counts, text, wanted, version) {
      var out = {};
      var pages = Object.keys(counts).map(Number).sort(function (a, b) { return a - b; });
      if (version >= 3) {
        var list = numbers(text);
        pages.forEach(function (page) {
          var n = counts[page];
          if (!wanted[page]) {
            list.skip(n);
            return;
          }
          var at = 0;
          var places = [];
          for (var k = 0; k < n; k++) places.push((at += list.next()));
          out[page] = places;
        });
        return out;
      }
      var groups = text.split(";");
      pages.forEach(function (page, i) {
        if (!wanted[page]) return;
        var at = 0;
        out[page] = (groups[i] || "").split(",").map(function (d) { return (at += parseInt(d, 36)); });
      });
      return out;
    }

    // The index words a query word stands for: itself, or every word it begins.
    function expand(shardWords, term) {
      if (!shardWords) return [];
      if (!term.prefix) return Object.prototype.hasOwnProperty.call(shardWords, term.word) ? [term.word] : [];
      return Object.keys(shardWords).filter(function (w) { return w.lastIndexOf(term.word, 0) === 0; });
    }
    function matchesWord(word, term) {
      return term.prefix ? word.lastIndexOf(term.word, 0) === 0 : word === term.word;
    }

    function readIndex(fresh) {
      if (!metaLoad) {
        metaLoad = load("meta", "", "search/meta.js", !!fresh).then(function (m) {
          if (!m || m.kind !== "meta" || [1, 2, 3, 4].indexOf(m.version) < 0) throw new Error("no search index");
          // Each index stands in a folder of its own, which its description names.
          if (m.version >= 2 && !/^g-[0-9]{1,12}$/.test(m.generation || "")) throw new Error("no search index");
          rules = parseFold(m.fold);
          m.cover = coverOf(m);
          index = {
            meta: m,
            base: "search/" + (m.version >= 2 ? m.generation + "/" : ""),
            cache: {},
            missing: false,
            titleWords: m.marks.map(function (mark) { return words(mark[2]); }),
          };
          return index;
        });
      }
      return metaLoad;
    }
    function ready() {
      return readIndex(false).then(function (st) { return st.meta; });
    }
    // What every first query needs beyond its words, loaded ahead, once the reader turns to the
    // field: the codes of the texts, whose loading and running kept the results waiting.
    function prepare() {
      return readIndex(false).then(function (st) {
        return st.meta.version >= 4 ? codesOf(st).then(function () {}) : undefined;
      });
    }

    // Pages that hold every word of the query (and each phrase as a phrase), best first:
    // the words in the title of the bookmark that covers the page, then the words close
    // together, then how often they stand there for how rare they are.
    function search(query) {
      return readIndex(false).then(function (st) {
        return searchIn(st, query).then(function (found) {
          if (!st.missing) return found;
          // The newer index, its description read afresh once for all the queries that met
          // the older one.
          if (index === st) metaLoad = null;
          return readIndex(true).then(function (newer) {
            return searchIn(newer, query);
          });
        });
      });
    }
    function searchIn(st, query) {
      return Promise.resolve().then(function () {
        var terms = parse(query);
        var singles = [];
        terms.forEach(function (t) {
          if (t.phrase) t.phrase.forEach(function (w) { singles.push({ word: w, prefix: false }); });
          else singles.push(t);
        });
        if (!singles.length) return { terms: terms, singles: singles, results: [], index: st };
        var needPlaces = singles.length > 1;
        var keys = {};
        singles.forEach(function (t) { keys[keyOf(t.word)] = true; });
        var loads = [];
        Object.keys(keys).forEach(function (k) {
          loads.push(shard(st, "words", k).then(function (d) { keys[k] = wordsOf(d, st.meta.version); }));
        });
        // The snippets need the codes of the texts: loaded while the words are, asked for
        // after them, which the results wait for first (asked for first, the larger file came
        // first and ran first, and the words a millisecond or two later).
        if (st.meta.version >= 4) codesOf(st);
        return Promise.all(loads).then(function () {
          var placeLoads = [];
          if (needPlaces) {
            Object.keys(keys).forEach(function (k) {
              placeLoads.push(shard(st, "places", k).then(function (d) { keys[k].places = placesOf(d, keys[k].order); }));
            });
          }
          return Promise.all(placeLoads);
        }).then(function () {
          return rank(st, terms, singles, keys, needPlaces);
        });
      });
    }

    function rank(st, terms, singles, keys, needPlaces) {
      var meta = st.meta;
      var titleWords = st.titleWords;
      var total = meta.pages;
      // For each single word: {page: count}, then, when needed, {page: sorted positions} on the
      // pages that hold every word.
      var postings = singles.map(function (t) {
        var s = keys[keyOf(t.word)];
        var counts = {}, each = {};
        expand(s.words, t).forEach(function (w) {
          var c = (each[w] = decodeCounts(s.words[w], meta.version));
          Object.keys(c).forEach(function (page) {
            counts[page] = (counts[page] || 0) + c[page];
          });
        });
        return { counts: counts, each: each, places: {}, df: Object.keys(counts).length };
      });
      var candidates = Object.keys(postings[0].counts);
      for (var i = 1; i < postings.length; i++) {
        var next = postings[i].counts;
        candidates = candidates.filter(function (page) { return next[page] !== undefined; });
      }
      var wanted = {};
      candidates.forEach(function (page) { wanted[page] = true; });
      // The places on those pages, counted before any is read: past the budget only the words
      // of phrases are read (a phrase must be checked), and nearness is not scored.
      var placesHeld = 0;
      postings.forEach(function (q) {
        candidates.forEach(function (page) { placesHeld += q.counts[page]; });
      });
      var near = placesHeld <= PLACE_BUDGET;
      var inPhrase = {};
      var at = 0;
      terms.forEach(function (t) {
        var n = t.phrase ? t.phrase.length : 1;
        for (var k = 0; k < n; k++) if (t.phrase) inPhrase[at + k] = true;
        at += n;
      });
      if (needPlaces) {
        postings.forEach(function (q, n) {
          if (!near && !inPhrase[n]) return;
          var s = keys[keyOf(singles[n].word)];
          Object.keys(q.each).forEach(function (w) {
            if (!s.places || !s.places[w]) return;
            var p = decodePlaces(q.each[w], s.places[w], wanted, meta.version);
            Object.keys(p).forEach(function (page) {
              q.places[page] = q.places[page] ? q.places[page].concat(p[page]) : p[page];
            });
          });
          Object.keys(q.places).forEach(function (page) { q.places[page].sort(function (a, b) { return a - b; }); });
        });
      }
      // Phrases: the positions of a phrase's words follow each other.
      var base = 0;
      var phrases = [];
      terms.forEach(function (t) {
        var n = t.phrase ? t.phrase.length : 1;
        if (t.phrase) phrases.push({ from: base, length: n });
        base += n;
      });
      var results = [];
      candidates.forEach(function (key) {
        var page = Number(key);
        var phraseAt = -1;
        for (var p = 0; p < phrases.length; p++) {
          var ph = phrases[p];
          var starts = postings[ph.from].places[key] || [];
          var found = -1;
          for (var s = 0; s < starts.length && found < 0; s++) {
            var ok = true;
            for (var k = 1; k < ph.length && ok; k++) {
              ok = binaryHas(postings[ph.from + k].places[key] || [], starts[s] + k);
            }
            if (ok) found = starts[s];
          }
          if (found < 0) return;
          if (phraseAt < 0) phraseAt = found;
        }
        var score = 0;
        var mark = meta.cover[page - 1];
        if (mark >= 0) {
          var title = titleWords[mark];
          var inTitle = singles.filter(function (t) {
            return title.some(function (w) { return matchesWord(w, t); });
          }).length;
          if (inTitle === singles.length) {
            score += 100;
            if (meta.marks[mark][0] === page) score += 30; // the section's first page
          } else {
            score += 20 * inTitle;
          }
        }
        if (needPlaces && singles.length > 1 && near) {
          var span = window_(postings.map(function (q) { return q.places[key] || []; }));
          if (span > 0) score += 40 * singles.length / span;
        }
        postings.forEach(function (q) {
          score += Math.log(1 + q.counts[key]) * Math.log(1 + total / q.df);
        });
        results.push({ page: page, score: score, mark: mark });
      });
      results.sort(function (a, b) { return b.score - a.score || a.page - b.page; });
      return { terms: terms, singles: singles, results: results, index: st };
    }
    function binaryHas(list, value) {
      var lo = 0, hi = list.length - 1;
      while (lo <= hi) {
        var mid = (lo + hi) >> 1;
        if (list[mid] === value) return true;
        if (list[mid] < value) lo = mid + 1;
        else hi = mid - 1;
      }
      return false;
    }
    // The fewest positions that hold one of each list (each sorted): a sweep over them all.
    function window_(lists) {
      var all = [];
      lists.forEach(function (list, i) {
        if (!list.length) all = null;
        if (all) list.forEach(function (p) { all.push([p, i]); });
      });
      if (!all) return 0;
      all.sort(function (a, b) { return a[0] - b[0]; });
      var need = lists.length, have = 0, seen = new Array(need).fill(0), best = Infinity, lo = 0;
      for (var hi = 0; hi < all.length; hi++) {
        if (seen[all[hi][1]]++ === 0) have++;
        while (have === need) {
          best = Math.min(best, all[hi][0] - all[lo][0] + 1);
          if (--seen[all[lo][1]] === 0) have--;
          lo++;
        }
      }
      return best === Infinity ? 0 : best;
    }

    // A snippet of page n around the place where most of the query's words stand close
    // together: [{text, mark}] pieces, the words found marked.
    // `found` is the search's answer, whose index the snippet is taken from.
    function snippet(n, singles, size, found) {
      size = size || 24;
      var from = found && found.index ? Promise.resolve(found.index) : readIndex(false);
      return from.then(function (st) {
        return pageText(st, n);
      }).then(function (text) {
        var tokens = tokenize(text);
        var hits = tokens.map(function (t) {
          for (var i = 0; i < singles.length; i++) if (matchesWord(t.word, singles[i])) return i;
          return -1;
        });
        var best = 0, bestCount = -1;
        for (var i = 0; i < tokens.length; i++) {
          if (hits[i] < 0) continue;
          var distinct = {};
          for (var j = i; j < Math.min(tokens.length, i + 8); j++) if (hits[j] >= 0) distinct[hits[j]] = true;
          var c = Object.keys(distinct).length;
          if (c > bestCount) { bestCount = c; best = i; }
        }
        var from = Math.max(0, best - Math.floor(size / 3));
        var to = Math.min(tokens.length, from + size);
        var pieces = [];
        if (!tokens.length) return pieces;
        var at = from > 0 ? tokens[from].begin : 0;
        if (from > 0) pieces.push({ text: "\u2026 ", mark: false });
        for (var k = from; k < to; k++) {
          if (hits[k] < 0) continue;
          if (tokens[k].begin > at) pieces.push({ text: text.slice(at, tokens[k].begin), mark: false });
          pieces.push({ text: text.slice(tokens[k].begin, tokens[k].end), mark: true });
          at = tokens[k].end;
        }
        var stop = to < tokens.length ? tokens[to - 1].end : text.length;
        if (stop > at) pieces.push({ text: text.slice(at, stop), mark: false });
        if (to < tokens.length) pieces.push({ text: " \u2026", mark: false });
        return pieces;
      });
    }

    return {
      ready: ready,
      prepare: prepare,
      search: search,
      snippet: snippet,
      tokenize: tokenize,
      words: words,
      parse: parse,
      keyOf: keyOf,
      useFold: function (text) { rules = parseFold(text); },
      limits: { bytes: MAX_BYTES, words: MAX_WORDS, places: PLACE_BUDGET },
      meta: function () { return index && index.meta; },
      pageName: pageName,
    };
  }
  /* --- search core: end --- */

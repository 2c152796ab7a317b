<?php
// daverova PHP skin. The search page, without JavaScript: the title bars' search form sends
// index.head.php?q=words, which includes this file from the site's templates/ folder. It
// answers from the index that daverova-index wrote into search/, as the default skin's script
// does in the browser: every word on the page (the last one may be the beginning of a word),
// "quoted phrases" as phrases, case and accents folded by the rules the index ships, pages
// whose bookmark holds the words and pages where they stand close together first.
// Every request parameter is untrusted: only texts are taken (q[]=x counts as missing), at
// most 200 bytes of valid UTF-8, and everything shown is escaped. The cost of a query is
// bounded as the script bounds it: each word or phrase once, the first 10 words of them, the
// places read for the pages that hold every word only, and, past 50,000 places on those
// pages, only the places of the phrases' words, the nearness of the words not scored.
declare(strict_types=1);

if (!isset($daverova_site)) {
    http_response_code(404);
    exit;
}

const DAVEROVA_QUERY_BYTES = 200;
const DAVEROVA_QUERY_WORDS = 10;
const DAVEROVA_PLACE_BUDGET = 50000;
const DAVEROVA_RESULTS = 50;

// The data of one index file: the JSON between "daverovaIndex(" and ");".
function daverova_index_file(string $site, string $name): ?array
{
    $text = @file_get_contents($site . '/search/' . $name);
    if ($text === false || strncmp($text, 'daverovaIndex(', 14) !== 0) {
        return null;
    }
    $end = strrpos($text, ');');
    $data = $end === false ? null : json_decode(substr($text, 14, $end - 14), true);
    return is_array($data) ? $data : null;
}

// The folding rules of fold.txt, as the index ships them: [first, last, kind, text].
function daverova_fold_rules(string $text): array
{
    $rules = [];
    foreach (explode("\n", $text) as $line) {
        if (preg_match('/^([0-9A-Fa-f]+)(?:\.\.([0-9A-Fa-f]+))? (split|drop|map)(?: (.+))?$/', $line, $m)) {
            $first = hexdec($m[1]);
            $rules[] = [$first, $m[2] !== '' ? hexdec($m[2]) : $first, $m[3], $m[4] ?? ''];
        }
    }
    usort($rules, static fn ($a, $b) => $a[0] <=> $b[0]);
    return $rules;
}

// The code point of one UTF-8 sequence, -1 for a byte that is not one. (PHP's mbstring is
// not everywhere, so the skin needs none of it.)
function daverova_code_point(string $ch): int
{
    $b = array_values(unpack('C*', $ch));
    switch (count($b)) {
        case 1:
            return $b[0] < 0x80 ? $b[0] : -1;
        case 2:
            return (($b[0] & 0x1F) << 6) | ($b[1] & 0x3F);
        case 3:
            return (($b[0] & 0x0F) << 12) | (($b[1] & 0x3F) << 6) | ($b[2] & 0x3F);
        default:
            return (($b[0] & 0x07) << 18) | (($b[1] & 0x3F) << 12) | (($b[2] & 0x3F) << 6) | ($b[3] & 0x3F);
    }
}

function daverova_utf8_chars(string $text): array
{
    return preg_split('//u', $text, -1, PREG_SPLIT_NO_EMPTY) ?: [];
}

// The folded words of UTF-8 $text, each [word, byte offset, byte length].
function daverova_tokens(string $text, array $rules): array
{
    $tokens = [];
    $word = '';
    $begin = 0;
    $end = 0;
    preg_match_all('/[\x00-\x7F]|[\xC2-\xDF][\x80-\xBF]|\xE0[\xA0-\xBF][\x80-\xBF]|[\xE1-\xEC\xEE\xEF][\x80-\xBF]{2}|\xED[\x80-\x9F][\x80-\xBF]|\xF0[\x90-\xBF][\x80-\xBF]{2}|[\xF1-\xF3][\x80-\xBF]{3}|\xF4[\x80-\x8F][\x80-\xBF]{2}|[\x80-\xFF]/', $text, $chars, PREG_OFFSET_CAPTURE);
    foreach ($chars[0] as [$ch, $at]) {
        $cp = daverova_code_point($ch);
        if ($cp < 0) {
            $kind = 'split'; // a byte that is not UTF-8
        } elseif ($cp < 0x80) {
            $kind = ctype_alnum($ch) ? 'keep' : 'split';
        } else {
            $kind = 'keep';
            $lo = 0;
            $hi = count($rules) - 1;
            while ($lo <= $hi) {
                $mid = ($lo + $hi) >> 1;
                if ($cp < $rules[$mid][0]) {
                    $hi = $mid - 1;
                } elseif ($cp > $rules[$mid][1]) {
                    $lo = $mid + 1;
                } else {
                    $kind = $rules[$mid][2] === 'map' ? ['map' => $rules[$mid][3]] : $rules[$mid][2];
                    break;
                }
            }
        }
        if ($kind === 'split') {
            if ($word !== '') {
                $tokens[] = [$word, $begin, $end - $begin];
            }
            $word = '';
        } elseif ($kind !== 'drop' || $word !== '') {
            if ($word === '') {
                $begin = $at;
            }
            if (is_array($kind)) {
                $word .= $kind['map'];
            } elseif ($kind === 'keep') {
                $word .= $cp < 0x80 ? strtolower($ch) : $ch;
            }
            $end = $at + strlen($ch);
        }
    }
    if ($word !== '') {
        $tokens[] = [$word, $begin, $end - $begin];
    }
    return $tokens;
}

function daverova_words(string $text, array $rules): array
{
    return array_map(static fn ($t) => $t[0], daverova_tokens($text, $rules));
}

// The description of the index, or null: each index stands in a folder of its own (its
// generation), which the description names.
function daverova_meta(string $site): ?array
{
    $meta = daverova_index_file($site, 'meta.js');
    if ($meta === null || !isset($meta['version'], $meta['keys'], $meta['marks'], $meta['fold'])
        || (!isset($meta['cover']) && $meta['version'] < 4)) {
        return null;
    }
    $meta['cover'] ??= daverova_cover($meta);
    if ($meta['version'] >= 2 && $meta['version'] <= 4
        && preg_match('/^g-[0-9]{1,12}$/', (string) ($meta['generation'] ?? '')) === 1) {
        $meta['folder'] = $meta['generation'] . '/';
    } elseif ($meta['version'] === 1) {
        $meta['folder'] = '';
    } else {
        return null;
    }
    return $meta;
}

// The bookmark that covers each page (an index of the marks, or -1): the last of those at the
// greatest page not after it. Before version 4 the description lists them.
function daverova_cover(array $meta): array
{
    $pages = (int) ($meta['pages'] ?? 0);
    $at = [];
    foreach ($meta['marks'] as $i => $mark) {
        $target = (int) ($mark[0] ?? 0);
        if ($target >= 1 && $target <= $pages) {
            $at[$target] = $i;
        }
    }
    $cover = [];
    $current = -1;
    for ($page = 1; $page <= $pages; $page++) {
        $current = $at[$page] ?? $current;
        $cover[] = $current;
    }
    return $cover;
}

// A shard as the search reads it, [word => list] for both kinds: from version 4 on the words
// file lists each word and its pages in turn, and the places file the words' places in the
// same order, without them.
function daverova_shard_lists(array $words, array $places, int $version): array
{
    if ($version < 4) {
        return ['words' => $words, 'places' => $places];
    }
    $map = [];
    $order = [];
    for ($i = 0; $i + 1 < count($words); $i += 2) {
        $map[(string) $words[$i]] = (string) $words[$i + 1];
        $order[] = (string) $words[$i];
    }
    $placed = [];
    foreach ($order as $i => $w) {
        if (isset($places[$i])) {
            $placed[$w] = (string) $places[$i];
        }
    }
    return ['words' => $map, 'places' => $placed];
}

// A text of an index of version 4 as the page holds it: each character from U+0081 to U+07FF
// stands for the text of its code, and U+0080 makes the character after it itself.
function daverova_decode_text(string $text, array $codes): string
{
    return preg_replace_callback('/\x{80}(.)|[\x{81}-\x{7ff}]/su', static function (array $m) use ($codes): string {
        if (isset($m[1]) && $m[1] !== '') {
            return $m[1];
        }
        $code = $codes[daverova_code_point($m[0]) - 0x81] ?? null;
        return is_string($code) ? $code : $m[0];
    }, $text) ?? $text;
}

// The numbers of a list of an index of version 3, written without separators: base 32, the
// digits before a number's last from the second half of DAVEROVA_DIGITS, its last from the
// first half.
const DAVEROVA_DIGITS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
function daverova_numbers(string $text): array
{
    static $digit = null;
    $digit ??= array_flip(str_split(DAVEROVA_DIGITS));
    $out = [];
    $value = 0;
    $length = strlen($text);
    for ($i = 0; $i < $length; $i++) {
        $d = $digit[$text[$i]] ?? -1;
        if ($d < 0) {
            break;
        }
        if ($d < 32) {
            $out[] = $value * 32 + $d;
            $value = 0;
        } else {
            $value = $value * 32 + $d - 32;
        }
    }
    return $out;
}

// The pages of a word's list as [page, count] pairs, in page order.
function daverova_pages(string $list, int $version): array
{
    $pages = [];
    $page = 0;
    if ($version >= 3) {
        // Each page's difference from the one before, doubled, plus one when the count
        // follows (less two).
        $numbers = daverova_numbers($list);
        $total = count($numbers);
        for ($k = 0; $k < $total; $k++) {
            $page += intdiv($numbers[$k], 2);
            $pages[] = [$page, $numbers[$k] % 2 === 1 ? ($numbers[++$k] ?? 0) + 2 : 1];
        }
        return $pages;
    }
    foreach (explode(',', $list) as $entry) {
        $dot = strpos($entry, '.');
        $page += intval($dot === false ? $entry : substr($entry, 0, $dot), 36);
        $pages[] = [$page, $dot === false ? 1 : intval(substr($entry, $dot + 1), 36)];
    }
    return $pages;
}

// The places of a word on each of its $pages (daverova_pages()) whose number $wanted holds.
function daverova_places(string $list, array $pages, array $wanted, int $version): array
{
    $places = [];
    if ($version >= 3) {
        // As many numbers for each page as its count: the first place, then the differences.
        $numbers = daverova_numbers($list);
        $next = 0;
        foreach ($pages as [$page, $n]) {
            if (isset($wanted[$page])) {
                $at = 0;
                foreach (array_slice($numbers, $next, $n) as $d) {
                    $places[$page][] = $at += $d;
                }
            }
            $next += $n;
        }
        return $places;
    }
    $groups = explode(';', $list);
    foreach ($pages as $i => [$page]) {
        if (!isset($wanted[$page])) {
            continue;
        }
        $at = 0;
        foreach (explode(',', $groups[$i] ?? '') as $d) {
            $places[$page][] = $at += intval($d, 36);
        }
    }
    return $places;
}

// A shard of the index that $meta describes; a shard it lists that is missing means a newer
// index replaced it meanwhile, which $GLOBALS['daverova_stale'] tells.
function daverova_shard(string $site, array $meta, string $kind, string $key): array
{
    $data = daverova_index_file($site, $meta['folder'] . "$kind/$key.js");
    if ($data === null) {
        $GLOBALS['daverova_stale'] = true;
        return [];
    }
    return $data;
}

// Bare words and "quoted phrases"; the last bare word stands for every word it begins when
// the query does not end there and it has two letters or more. Each word or phrase once, and
// DAVEROVA_QUERY_WORDS words at most (a phrase counts its words).
function daverova_parse(string $query, array $rules): array
{
    $terms = [];
    preg_match_all('/["\x{201c}\x{201d}\x{201e}]([^"\x{201c}\x{201d}\x{201e}]*)["\x{201c}\x{201d}\x{201e}]?|[^"\x{201c}\x{201d}\x{201e}]+/u', $query, $parts, PREG_SET_ORDER);
    foreach ($parts as $part) {
        if (isset($part[1])) {
            $w = daverova_words($part[1], $rules);
            if (count($w) === 1) {
                $terms[] = ['word' => $w[0], 'prefix' => false];
            } elseif (count($w) > 1) {
                $terms[] = ['phrase' => $w];
            }
        } else {
            foreach (daverova_words($part[0], $rules) as $w) {
                $terms[] = ['word' => $w, 'prefix' => false];
            }
        }
    }
    $last = count($terms) - 1;
    if ($last >= 0 && isset($terms[$last]['word']) && !preg_match('/[\s"\x{201c}\x{201d}\x{201e}]$/u', $query)
        && count(daverova_utf8_chars($terms[$last]['word'])) >= 2) {
        $terms[$last]['prefix'] = true;
    }
    $seen = [];
    $kept = [];
    $count = 0;
    foreach ($terms as $t) {
        $id = isset($t['phrase']) ? "\x01" . implode(' ', $t['phrase']) : ($t['prefix'] ? "\x02" : '') . $t['word'];
        $n = isset($t['phrase']) ? count($t['phrase']) : 1;
        if (isset($seen[$id]) || $count + $n > DAVEROVA_QUERY_WORDS) {
            continue;
        }
        $seen[$id] = true;
        $count += $n;
        $kept[] = $t;
    }
    return $kept;
}

function daverova_key(string $word): string
{
    return bin2hex(implode('', array_slice(daverova_utf8_chars($word), 0, 2)));
}

function daverova_matches(string $word, array $term): bool
{
    return $term['prefix'] ? strncmp($word, $term['word'], strlen($term['word'])) === 0 : $word === $term['word'];
}

// The pages that hold every word (and each phrase as a phrase), best first.
function daverova_search(string $site, array $meta, array $rules, array $terms): array
{
    $singles = [];
    foreach ($terms as $t) {
        foreach ($t['phrase'] ?? [$t['word']] as $w) {
            $singles[] = isset($t['phrase']) ? ['word' => $w, 'prefix' => false] : $t;
        }
    }
    if (!$singles) {
        return [[], []];
    }
    $keys = array_flip($meta['keys']);
    $needPlaces = count($singles) > 1;
    $shards = [];
    $postings = [];
    foreach ($singles as $t) {
        $key = daverova_key($t['word']);
        if (!isset($shards[$key])) {
            // Only keys the index lists are ever read, so a query names no file itself.
            $shards[$key] = isset($keys[$key]) ? daverova_shard_lists(
                daverova_shard($site, $meta, 'w', $key)['words'] ?? [],
                $needPlaces ? (daverova_shard($site, $meta, 'p', $key)['places'] ?? []) : [],
                $meta['version']
            ) : ['words' => [], 'places' => []];
        }
        $counts = [];
        $each = [];
        foreach ($shards[$key]['words'] as $w => $list) {
            if (!daverova_matches((string) $w, $t)) {
                continue;
            }
            $each[$w] = daverova_pages((string) $list, $meta['version']);
            foreach ($each[$w] as [$page, $n]) {
                $counts[$page] = ($counts[$page] ?? 0) + $n;
            }
        }
        $postings[] = ['counts' => $counts, 'each' => $each, 'key' => $key, 'places' => [], 'df' => count($counts)];
    }
    $candidates = array_keys($postings[0]['counts']);
    foreach ($postings as $p) {
        $candidates = array_values(array_filter($candidates, static fn ($page) => isset($p['counts'][$page])));
    }
    // The places, on the pages that hold every word only, counted before any is read: past
    // the budget only those of the phrases' words (a phrase must be checked).
    $wanted = array_flip($candidates);
    $held = 0;
    foreach ($postings as $p) {
        foreach ($candidates as $page) {
            $held += $p['counts'][$page];
        }
    }
    $near = $held <= DAVEROVA_PLACE_BUDGET;
    $inPhrase = [];
    $base = 0;
    foreach ($terms as $t) {
        $n = isset($t['phrase']) ? count($t['phrase']) : 1;
        for ($k = 0; $k < $n; $k++) {
            if (isset($t['phrase'])) {
                $inPhrase[$base + $k] = true;
            }
        }
        $base += $n;
    }
    if ($needPlaces) {
        foreach ($postings as $index => &$p) {
            if (!$near && !isset($inPhrase[$index])) {
                continue;
            }
            foreach ($p['each'] as $w => $pages) {
                $list = (string) ($shards[$p['key']]['places'][$w] ?? '');
                foreach (daverova_places($list, $pages, $wanted, $meta['version']) as $page => $list) {
                    $p['places'][$page] = array_merge($p['places'][$page] ?? [], $list);
                }
            }
            foreach ($p['places'] as &$list) {
                sort($list);
            }
            unset($list);
        }
        unset($p);
    }
    $phrases = [];
    $base = 0;
    foreach ($terms as $t) {
        $n = isset($t['phrase']) ? count($t['phrase']) : 1;
        if (isset($t['phrase'])) {
            $phrases[] = [$base, $n];
        }
        $base += $n;
    }
    $titles = [];
    $results = [];
    foreach ($candidates as $page) {
        foreach ($phrases as [$from, $n]) {
            $found = false;
            $sets = [];
            for ($k = 1; $k < $n; $k++) {
                $sets[$k] = array_flip($postings[$from + $k]['places'][$page] ?? []);
            }
            foreach ($postings[$from]['places'][$page] ?? [] as $start) {
                $ok = true;
                for ($k = 1; $k < $n && $ok; $k++) {
                    $ok = isset($sets[$k][$start + $k]);
                }
                if ($ok) {
                    $found = true;
                    break;
                }
            }
            if (!$found) {
                continue 2;
            }
        }
        $score = 0.0;
        $mark = $meta['cover'][$page - 1] ?? -1;
        if ($mark >= 0) {
            $titles[$mark] ??= daverova_words((string) $meta['marks'][$mark][2], $rules);
            $in = 0;
            foreach ($singles as $t) {
                foreach ($titles[$mark] as $w) {
                    if (daverova_matches($w, $t)) {
                        $in++;
                        break;
                    }
                }
            }
            if ($in === count($singles)) {
                $score += 100 + ($meta['marks'][$mark][0] === $page ? 30 : 0);
            } else {
                $score += 20 * $in;
            }
        }
        if ($needPlaces && $near) {
            $span = daverova_span(array_map(static fn ($p) => $p['places'][$page] ?? [], $postings));
            if ($span > 0) {
                $score += 40 * count($singles) / $span;
            }
        }
        foreach ($postings as $p) {
            $score += log(1 + $p['counts'][$page]) * log(1 + $meta['pages'] / $p['df']);
        }
        $results[] = ['page' => $page, 'score' => $score, 'mark' => $mark];
    }
    usort($results, static fn ($a, $b) => $b['score'] <=> $a['score'] ?: $a['page'] <=> $b['page']);
    return [$results, $singles];
}

// The fewest consecutive places that hold one of each list.
function daverova_span(array $lists): int
{
    $all = [];
    foreach ($lists as $i => $list) {
        if (!$list) {
            return 0;
        }
        foreach ($list as $p) {
            $all[] = [$p, $i];
        }
    }
    usort($all, static fn ($a, $b) => $a[0] <=> $b[0]);
    $need = count($lists);
    $seen = array_fill(0, $need, 0);
    $have = 0;
    $best = PHP_INT_MAX;
    $lo = 0;
    foreach ($all as $hi => [$p, $i]) {
        if ($seen[$i]++ === 0) {
            $have++;
        }
        while ($have === $need) {
            $best = min($best, $p - $all[$lo][0] + 1);
            if (--$seen[$all[$lo][1]] === 0) {
                $have--;
            }
            $lo++;
        }
    }
    return $best === PHP_INT_MAX ? 0 : $best;
}

// The snippet of page $page around its best place, escaped, the words found marked.
function daverova_snippet(string $site, array $meta, array $rules, int $page, array $singles): string
{
    $chunk = max(1, (int) ($meta['chunk'] ?? 1));
    $first = $page - (($page - 1) % $chunk);
    $data = daverova_index_file($site, $meta['folder'] . 't/' . sprintf('pg_%04d', $first) . '.js');
    $text = (string) ($data['texts'][$page - $first] ?? '');
    if ($meta['version'] >= 4) {
        static $codes = [];
        $codes[$meta['folder']] ??= daverova_index_file($site, $meta['folder'] . 'codes.js')['codes'] ?? [];
        $text = daverova_decode_text($text, $codes[$meta['folder']]);
    }
    $tokens = daverova_tokens($text, $rules);
    if (!$tokens) {
        return '';
    }
    $hits = [];
    foreach ($tokens as $i => $t) {
        $hits[$i] = -1;
        foreach ($singles as $j => $s) {
            if (daverova_matches($t[0], $s)) {
                $hits[$i] = $j;
                break;
            }
        }
    }
    $best = 0;
    $bestCount = -1;
    foreach ($hits as $i => $h) {
        if ($h < 0) {
            continue;
        }
        $distinct = [];
        for ($j = $i; $j < min(count($tokens), $i + 8); $j++) {
            if ($hits[$j] >= 0) {
                $distinct[$hits[$j]] = true;
            }
        }
        if (count($distinct) > $bestCount) {
            $bestCount = count($distinct);
            $best = $i;
        }
    }
    $from = max(0, $best - 8);
    $to = min(count($tokens), $from + 24);
    $at = $from > 0 ? $tokens[$from][1] : 0;
    $out = $from > 0 ? '&hellip; ' : '';
    for ($k = $from; $k < $to; $k++) {
        if ($hits[$k] < 0) {
            continue;
        }
        $out .= daverova_html(substr($text, $at, $tokens[$k][1] - $at));
        $out .= '<mark>' . daverova_html(substr($text, $tokens[$k][1], $tokens[$k][2])) . '</mark>';
        $at = $tokens[$k][1] + $tokens[$k][2];
    }
    $stop = $to < count($tokens) ? $tokens[$to - 1][1] + $tokens[$to - 1][2] : strlen($text);
    $out .= daverova_html(substr($text, $at, $stop - $at));
    return $out . ($to < count($tokens) ? ' &hellip;' : '');
}

// The query: a text only, cut to its limit at a character boundary, valid UTF-8 only.
$query = isset($_GET['q']) && is_string($_GET['q']) ? $_GET['q'] : '';
$refused = '';
if (preg_match('//u', $query) !== 1) {
    $query = '';
    $refused = 'The query was not valid text.';
} elseif (strlen($query) > DAVEROVA_QUERY_BYTES) {
    // Cut at the limit, then back to the end of the last whole character.
    $query = substr($query, 0, DAVEROVA_QUERY_BYTES);
    while ($query !== '' && preg_match('//u', $query) !== 1) {
        $query = substr($query, 0, -1);
    }
    $refused = 'Only the first ' . DAVEROVA_QUERY_BYTES . ' bytes of the query were searched for.';
}
// The last word is a prefix unless the query ends after it, as typed (the same rule as the
// script's): the query is parsed before it is trimmed.
$typed = $query;
$query = trim($query);

$meta = daverova_meta($daverova_site);
$results = [];
$singles = [];
if ($meta !== null && $query !== '') {
    $rules = daverova_fold_rules((string) $meta['fold']);
    $GLOBALS['daverova_stale'] = false;
    [$results, $singles] = daverova_search($daverova_site, $meta, $rules, daverova_parse($typed, $rules));
    if ($GLOBALS['daverova_stale']) {
        // A newer index replaced the one read: once more, from its description.
        $meta = daverova_meta($daverova_site);
        $results = [];
        $singles = [];
        if ($meta !== null) {
            $rules = daverova_fold_rules((string) $meta['fold']);
            [$results, $singles] = daverova_search($daverova_site, $meta, $rules, daverova_parse($typed, $rules));
        }
    }
}
// The results DAVEROVA_RESULTS a page: p=2 is the second page of them.
$count = count($results);
$pages = max(1, intdiv($count + DAVEROVA_RESULTS - 1, DAVEROVA_RESULTS));
$at = isset($_GET['p']) && is_string($_GET['p']) && preg_match('/^[1-9][0-9]{0,6}$/', $_GET['p']) === 1
    ? min((int) $_GET['p'], $pages) : 1;
$shown = array_slice($results, ($at - 1) * DAVEROVA_RESULTS, DAVEROVA_RESULTS);
$first_shown = ($at - 1) * DAVEROVA_RESULTS + 1;
// Where the book's own label of a page differs from its position: "p. 1749 (page 1,780)".
$label_ranges = function_exists('daverova_label_ranges') ? daverova_label_ranges() : [];
$where = static function (int $n) use ($label_ranges): string {
    $own = $label_ranges && function_exists('daverova_label') ? daverova_label($label_ranges, $n) : (string) $n;
    return $own === '' || $own === (string) $n ? 'Page ' . number_format($n)
        : 'p. ' . daverova_html($own) . ' (page ' . number_format($n) . ')';
};
$results_link = static function (int $p) use ($typed): string {
    return 'index.head.php?q=' . rawurlencode($typed) . ($p > 1 ? '&amp;p=' . $p : '');
};
if ($meta === null) {
    $status = 'This site has no search index.';
} elseif ($query === '' || !$singles) {
    $status = 'Type the words to look for.';
} elseif ($count === 0) {
    $status = count($singles) > 1 ? 'No page holds all these words.' : 'No page holds this word.';
} else {
    $status = number_format($count) . ($count === 1 ? ' page found' : ' pages found')
        . ($count <= count($shown) ? '.' : ($at === 1 ? ', the first ' . count($shown) . ' shown.'
        : ', ' . number_format($first_shown) . ' to ' . number_format($first_shown + count($shown) - 1) . ' shown.'));
}
?>
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title><?= $query === '' ? 'Search' : 'Search: ' . daverova_html($query) ?> · <?= $title ?></title>
<style>
html{font:100%/1.4 system-ui,-apple-system,"Segoe UI",sans-serif;color:#111;background:#fff}
header{padding:.6rem 1rem;background:#0b2a5b;color:#fff}
header a{color:inherit}
main{max-width:48rem;margin:1rem auto 3rem;padding:0 1rem}
form{display:flex;flex-wrap:wrap;gap:.4rem;align-items:center}
input{box-sizing:border-box;flex:1 1 16rem;padding:.35rem .5rem;border:1px solid #555;border-radius:.3rem;font:inherit}
button{padding:.35rem .8rem;border:1px solid #555;border-radius:.3rem;font:inherit;background:#f4f5f7;cursor:pointer}
ol{padding-left:1.5rem}
li{margin:.6rem 0}
a{color:#123f8c}
.section{color:#333}
mark{background:#ffe27a;color:#111}
:focus-visible{outline:3px solid #1a5fd0;outline-offset:2px}
</style>
</head>
<body>
<header><a href="index.html"><?= $title ?></a></header>
<main>
<h1>Search</h1>
<form action="index.head.php" method="get" role="search">
<label for="q">Words to look for</label>
<input id="q" name="q" type="search" maxlength="<?= DAVEROVA_QUERY_BYTES ?>" value="<?= daverova_html($query) ?>" autocomplete="off">
<button type="submit">Search</button>
</form>
<?php if ($refused !== ''): ?>
<p><?= daverova_html($refused) ?></p>
<?php endif; ?>
<p role="status"><?= daverova_html($status) ?></p>
<?php if ($shown): ?>
<ol start="<?= $first_shown ?>">
<?php foreach ($shown as $r): ?>
<li><a href="<?= sprintf('pg_%04d', $r['page']) ?>.html"><?= $where($r['page']) ?></a><?php if ($r['mark'] >= 0): ?> <span class="section">&middot; <?= daverova_html((string) $meta['marks'][$r['mark']][2]) ?></span><?php endif; ?><br>
<?= daverova_snippet($daverova_site, $meta, $rules, $r['page'], $singles) ?></li>
<?php endforeach; ?>
</ol>
<?php if ($pages > 1): ?>
<nav aria-label="More results">
<?php if ($at > 1): ?><a rel="prev" href="<?= $results_link($at - 1) ?>">Earlier results</a><?php endif; ?>
<?php if ($at > 1 && $at < $pages): ?> &middot; <?php endif; ?>
<?php if ($at < $pages): ?><a rel="next" href="<?= $results_link($at + 1) ?>">More results</a><?php endif; ?>
</nav>
<?php endif; ?>
<?php endif; ?>
</main>
</body>
</html>

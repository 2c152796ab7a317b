<?php
// daverova PHP skin. The one title bar of the site. Every other title bar (pg_NNNN.head.php,
// pg_NNNN.toc.head.php, index.toc.head.php) sets $daverova_bar and includes this file;
// requested by itself, it is the title bar of the entry page. The server works out here what
// the static skin cannot: which page links a page has, "Page N of M" and the page count, the
// page's own label beside it ("1203 · page 1,234 of 2,415"), a page title without a dangling
// separator when the document has no title, and the size of the whole PDF. It also answers the
// go-to-page form, without JavaScript: index.head.php?view=reading&page=25 sends the browser on
// to pg_0025.html, and a page label (page=xii) to its page, as the script does.
declare(strict_types=1);

$daverova_title = trim(<<<'DAVEROVA_TITLE_END'
%%TITLE1%%
DAVEROVA_TITLE_END);
$daverova_pdf = <<<'DAVEROVA_PDF_END'
%%FULLPDFFN%%
DAVEROVA_PDF_END;
// The page count and the page label ranges, in the form the script reads from data-labels:
// digits, letters, colons, blanks and %XX only.
const DAVEROVA_LABELS = '%%PAGELABELS%%';

// The views a bar belongs to: the file suffix of their pages and their entry page.
const DAVEROVA_VIEWS = [
    'reading' => ['suffix' => '.html', 'entry' => 'index.html', 'name' => 'Reading view', 'label' => 'Title page'],
    'contents' => ['suffix' => '.toc.html', 'entry' => 'index.toc.html', 'name' => 'Contents view', 'label' => 'Contents'],
];

// The cookie of the note "page N by position", for the site's folder only.
const DAVEROVA_BY_POSITION = 'daverova_by_position';
function daverova_cookie_path(): string
{
    $dir = str_replace('\\', '/', dirname((string) ($_SERVER['SCRIPT_NAME'] ?? '/')));
    return rtrim($dir, '/') . '/';
}

function daverova_page_name(int $n): string
{
    return sprintf('pg_%04d', $n);
}

function daverova_page_number(string $name): int
{
    return preg_match('/^pg_(\d+)$/', $name, $m) ? (int) $m[1] : 0;
}

// The page count daverova counted, the first number of DAVEROVA_LABELS.
function daverova_page_count(): int
{
    return (int) preg_split('/\s+/', trim(DAVEROVA_LABELS))[0];
}

// "1.2 MB" for a whole PDF that lies beside the site; nothing for a link elsewhere.
function daverova_file_size(string $link): string
{
    if ($link === '' || preg_match('/^[a-z][a-z0-9+.-]*:|^\/\//i', $link)) {
        return '';
    }
    $file = __DIR__ . '/' . rawurldecode(explode('#', explode('?', $link)[0])[0]);
    if (!is_file($file)) {
        return '';
    }
    $bytes = (float) filesize($file);
    $units = ['bytes', 'KB', 'MB', 'GB'];
    $u = 0;
    while ($bytes >= 1000 && $u < count($units) - 1) {
        $bytes /= 1000;
        $u++;
    }
    return ($u === 0 ? (string) (int) $bytes : number_format($bytes, $bytes < 10 ? 1 : 0)) . ' ' . $units[$u];
}

// Bytes that are not UTF-8 (a page=%FF typed or sent by hand) show as U+FFFD instead of
// turning the whole text into nothing.
function daverova_html(string $text): string
{
    return htmlspecialchars($text, ENT_QUOTES | ENT_HTML5 | ENT_SUBSTITUTE, 'UTF-8');
}

// The label ranges of DAVEROVA_LABELS: first page, style (D R r A a N P), start and prefix,
// the prefix as in the burst data file (with character references).
function daverova_label_ranges(): array
{
    $ranges = [];
    foreach (array_slice(preg_split('/\s+/', trim(DAVEROVA_LABELS)), 1) as $item) {
        if (preg_match('/^(\d+):([DRrAaNP]):(\d+):(.*)$/', $item, $m)) {
            $ranges[] = ['first' => (int) $m[1], 'style' => $m[2], 'start' => (int) $m[3], 'prefix' => rawurldecode($m[4])];
        }
    }
    return $ranges;
}

function daverova_roman(int $n): string
{
    $out = '';
    foreach (['M' => 1000, 'CM' => 900, 'D' => 500, 'CD' => 400, 'C' => 100, 'XC' => 90, 'L' => 50, 'XL' => 40, 'X' => 10, 'IX' => 9, 'V' => 5, 'IV' => 4, 'I' => 1] as $letters => $value) {
        for (; $n >= $value; $n -= $value) {
            $out .= $letters;
        }
    }
    return $out;
}

// The label of page $n as daverova writes it for %%LABEL%% (roman up to 3999, letters up to a
// hundred of one letter, decimal beyond; the position outside every range).
function daverova_label(array $ranges, int $n): string
{
    $range = null;
    foreach ($ranges as $r) {
        if ($r['first'] <= $n) {
            $range = $r;
        }
    }
    if ($range === null || $range['style'] === 'P') {
        return (string) $n;
    }
    $k = $range['start'] + ($n - $range['first']);
    $number = (string) $k;
    if (($range['style'] === 'R' || $range['style'] === 'r') && $k <= 3999) {
        $number = daverova_roman($k);
    } elseif (($range['style'] === 'A' || $range['style'] === 'a') && $k <= 2600) {
        $number = str_repeat(chr(65 + ($k - 1) % 26), intdiv($k - 1, 26) + 1);
    }
    if ($range['style'] === 'r' || $range['style'] === 'a') {
        $number = strtolower($number);
    }
    return $range['prefix'] . ($range['style'] === 'N' ? '' : $number);
}

// What go-to opens for a text, 0 for nothing: the first page whose label it is (as the reader
// sees the label, character references decoded), else the position it names (digits, with or
// without the separators of thousands that the bar shows). The same rules as the script's.
function daverova_goto_page(string $asked, int $final): int
{
    $text = preg_replace('/(*UCP)^\s+|\s+$/u', '', $asked);
    if ($text === null || $text === '') {
        return 0; // not UTF-8, or nothing typed
    }
    $ranges = daverova_label_ranges();
    if ($ranges !== []) {
        for ($n = 1; $n <= $final; $n++) {
            if (html_entity_decode(daverova_label($ranges, $n), ENT_QUOTES | ENT_HTML5, 'UTF-8') === $text) {
                return $n;
            }
        }
    }
    return daverova_goto_position($text, $final);
}

// The position a text names (digits, with or without the separators of thousands), 0 for
// anything else or past the ends.
function daverova_goto_position(string $text, int $final): int
{
    if (!preg_match('/^(\d+|\d{1,3}(,\d{3})+)$/', trim($text))) {
        return 0;
    }
    $n = (int) str_replace(',', '', trim($text));
    return $n >= 1 && $n <= $final ? $n : 0;
}

// What a refusal says, as the script does: with labels other than the page numbers, two of
// the document's own (the last page's, and the last of the first range of another style) and
// the positions.
function daverova_goto_hint(int $final): string
{
    $ranges = array_values(array_filter(daverova_label_ranges(), static function (array $r) use ($final): bool {
        return $r['first'] >= 1 && $r['first'] <= $final;
    }));
    $differ = false;
    foreach ($ranges as $r) {
        $differ = $differ || daverova_label($ranges, $r['first']) !== (string) $r['first'];
    }
    if (!$differ) {
        return 'Type a page number from 1 to ' . number_format($final) . '.';
    }
    $last = html_entity_decode(daverova_label($ranges, $final), ENT_QUOTES | ENT_HTML5, 'UTF-8');
    $style = $ranges[count($ranges) - 1]['style'];
    $other = '';
    foreach ($ranges as $i => $r) {
        $end = isset($ranges[$i + 1]) ? $ranges[$i + 1]['first'] - 1 : $final;
        $text = html_entity_decode(daverova_label($ranges, $end), ENT_QUOTES | ENT_HTML5, 'UTF-8');
        if ($other === '' && $r['style'] !== $style && $text !== $last && $text !== '') {
            $other = $text;
        }
    }
    return 'Type a page label such as ' . $last . ($other !== '' ? ' or ' . $other : '')
        . ', or a position from 1 to ' . number_format($final) . '.';
}

// Requested by itself, not included by another bar. The first of the included files is not the
// test: a server's auto_prepend_file comes before it.
$daverova_direct = !isset($daverova_bar) && realpath((string) ($_SERVER['SCRIPT_FILENAME'] ?? '')) === __FILE__;
$daverova_bar = $daverova_bar ?? ['view' => 'reading', 'page' => 'pg_0000', 'final' => '', 'label' => ''];
$view = DAVEROVA_VIEWS[$daverova_bar['view']] ?? DAVEROVA_VIEWS['reading'];
$page = daverova_page_number($daverova_bar['page']);
$final = daverova_page_number($daverova_bar['final']);
if ($final < 1) {
    $final = daverova_page_count();
}
$title = $daverova_title === '' ? 'Untitled document' : $daverova_title;

// The go-to-page form, sent to this file itself.
// Every parameter may be missing, or not a text (page[]=1).
$daverova_get = static function (string $name): string {
    return isset($_GET[$name]) && is_string($_GET[$name]) ? trim($_GET[$name]) : '';
};
if ($daverova_direct && isset($_GET['page'])) {
    $view = DAVEROVA_VIEWS[$daverova_get('view')] ?? DAVEROVA_VIEWS['reading'];
    $asked = $daverova_get('page');
    $n = daverova_goto_page($asked, $final);
    if ($n >= 1 && is_file(__DIR__ . '/' . daverova_page_name($n) . $view['suffix'])) {
        // A label that is also the position of another page: the bar of the page opened links
        // that one (the note goes in a cookie of this folder, read once).
        $by_position = daverova_goto_position($asked, $final);
        if ($by_position >= 1 && $by_position !== $n) {
            setcookie(DAVEROVA_BY_POSITION, $n . '-' . $by_position, ['path' => daverova_cookie_path(), 'samesite' => 'Lax']);
        }
        header('Location: ' . daverova_page_name($n) . $view['suffix'], true, 303);
        exit;
    }
    $from = daverova_page_number($daverova_get('from'));
    $back = $from >= 1 && $from <= $final ? daverova_page_name($from) . $view['suffix'] : $view['entry'];
    http_response_code(404);
    ?>
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>No such page · <?= $title ?></title>
<style>
html{font:100%/1.4 system-ui,-apple-system,"Segoe UI",sans-serif;color:#111;background:#fff}
main{max-width:36rem;margin:3rem auto;padding:0 1rem}
a{color:#123f8c}
:focus-visible{outline:3px solid #1a5fd0;outline-offset:2px}
</style>
</head>
<body>
<main>
<h1>There is no page <?= daverova_html($asked) ?></h1>
<p><?= $title ?> has pages 1 to <?= number_format($final) ?>.</p>
<p><?= daverova_html(daverova_goto_hint($final)) ?></p>
<p><a href="<?= daverova_html($back) ?>">Back to <?= $from >= 1 && $from <= $final ? 'page ' . number_format($from) : 'the title page' ?></a></p>
</main>
</body>
</html>
<?php
    exit;
}

// The search page, without JavaScript (index.head.php?q=words), where daverova-index has
// written the index: the skin's templates/search.php answers it.
$daverova_search = is_file(__DIR__ . '/search/meta.js') && is_file(__DIR__ . '/templates/search.php');
if (get_included_files()[0] === __FILE__ && array_key_exists('q', $_GET) && $daverova_search) {
    $daverova_site = __DIR__;
    require __DIR__ . '/templates/search.php';
    exit;
}

$suffix = $view['suffix'];
// The note of a go-to by label whose text is also another page's position, for this page.
$by_position = 0;
if (isset($_COOKIE[DAVEROVA_BY_POSITION]) && is_string($_COOKIE[DAVEROVA_BY_POSITION])
    && preg_match('/^(\d+)-(\d+)$/', $_COOKIE[DAVEROVA_BY_POSITION], $m) && (int) $m[1] === $page && $page >= 1) {
    $by_position = (int) $m[2] >= 1 && (int) $m[2] <= $final ? (int) $m[2] : 0;
    setcookie(DAVEROVA_BY_POSITION, '', ['expires' => 1, 'path' => daverova_cookie_path(), 'samesite' => 'Lax']);
}
// The page's own label (%%LABEL%% of its bar) beside its position, where the two differ.
$own = (string) ($daverova_bar['label'] ?? '');
$position = number_format($page) . ' of ' . number_format($final);
$label = $page < 1 ? $view['label'] . ', ' . number_format($final) . ' pages'
    : ($own === '' || $own === (string) $page ? 'Page ' . $position : $own . ' · page ' . $position);
$heading = $page >= 1 ? [$label, $view['name'], $title] : [$view['label'], number_format($final) . ' pages', $title];
$other = $view === DAVEROVA_VIEWS['reading'] ? DAVEROVA_VIEWS['contents'] : DAVEROVA_VIEWS['reading'];
$size = daverova_file_size($daverova_pdf);

// One page link, or the page's place kept by a greyed-out label when it would name no page.
function daverova_link(bool $on, int $n, string $suffix, string $rel, string $text, string $why): string
{
    return $on
        ? '<li><a href="' . daverova_page_name($n) . $suffix . '" rel="' . $rel . '">' . $text . '</a></li>'
        : '<li><span class="off" title="' . $why . '">' . $text . '</span></li>';
}
?>
<!DOCTYPE html>
<html lang="en" class="titlebar" data-color1="%%COLOR1%%" data-color2="%%COLOR2%%">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title><?= implode(' · ', $heading) ?></title>
<base target="_top">
<link rel="stylesheet" href="assets/daverova.css">
</head>
<body data-page="<?= daverova_page_name($page) ?>" data-final="<?= daverova_page_name($final) ?>" data-suffix="<?= $suffix ?>" data-target="_top" data-labels="<?= DAVEROVA_LABELS ?>">
<header>
<h1><a class="doc-title" href="<?= $view['entry'] ?>"><?= $title ?></a><span class="label"><?= $label ?></span></h1>
<div class="controls">
<nav aria-label="Pages">
<ul>
<?php if ($page < 1): ?>
<li><a href="<?= daverova_page_name(1) . $suffix ?>" rel="next">Start reading</a></li>
<?php else: ?>
<?= daverova_link($page > 1, 1, $suffix, 'first', 'First', 'This is the first page') ?>

<?= daverova_link($page > 1, $page - 1, $suffix, 'prev', 'Previous', 'This is the first page') ?>

<?= daverova_link($page < $final, $page + 1, $suffix, 'next', 'Next', 'This is the last page') ?>

<?= daverova_link($page < $final, $final, $suffix, 'last', 'Last', 'This is the last page') ?>

<?php endif; ?>
</ul>
</nav>
<form class="goto" action="index.head.php" method="get" target="_top">
<input type="hidden" name="view" value="<?= $view === DAVEROVA_VIEWS['reading'] ? 'reading' : 'contents' ?>">
<?php if ($page >= 1): ?>
<input type="hidden" name="from" value="<?= daverova_page_name($page) ?>">
<?php endif; ?>
<label for="goto">Go to page</label>
<input id="goto" name="page" type="text" placeholder="Page" autocomplete="off" aria-describedby="goto-status">
<button type="submit">Go</button>
<span class="goto-status vh" id="goto-status" role="status"></span>
<?php if ($by_position >= 1): ?>
<a class="goto-other" href="<?= daverova_page_name($by_position) . $suffix ?>">page <?= number_format($by_position) ?> by position</a>
<?php endif; ?>
</form>
<?php if ($daverova_search): ?>
<form class="search" action="index.head.php" method="get" target="_top" role="search" aria-label="Search the document">
<label for="search-field" class="vh">Search the document</label>
<input id="search-field" name="q" type="search" maxlength="200" autocomplete="off" placeholder="Search (/)">
<button type="submit">Search</button>
</form>
<?php endif; ?>
<nav aria-label="Views">
<ul>
<li><a href="<?= $page >= 1 ? daverova_page_name($page) . $other['suffix'] : $other['entry'] ?>"><?= $other['name'] ?></a></li>
<li><a class="whole" href="<?= $daverova_pdf !== '' && $page >= 1 ? explode('#', $daverova_pdf)[0] . '#page=' . $page : $daverova_pdf ?>">Whole PDF<?php if ($size !== ''): ?> <span class="size">(<?= $size ?>)</span><?php endif; ?></a></li>
</ul>
</nav>
</div>
</header>
<script src="assets/daverova.js"></script>
</body>
</html>

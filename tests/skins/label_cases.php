<?php
// The PHP skin's page labels give daverova's labels, and its page count daverova's count: every
// case of the shared table tests/core/label_cases.tsv, through the label and count functions of
// skins/php/index.head.php (the template's own code, taken from it), on the label table of each
// case.
//   php tests/skins/label_cases.php SOURCE_DIR
declare(strict_types=1);

$source = $argv[1] ?? dirname(__DIR__, 2);
$template = file_get_contents("$source/skins/php/index.head.php");

// The text of the function `name` of the template, up to its closing brace.
function function_text(string $template, string $name): string
{
    $start = strpos($template, "function $name(");
    if ($start === false) {
        fwrite(STDERR, "no function $name in the template\n");
        exit(1);
    }
    $open = strpos($template, '{', $start);
    $depth = 0;
    for ($at = $open; $at < strlen($template); $at++) {
        if ($template[$at] === '{') {
            $depth++;
        } elseif ($template[$at] === '}' && --$depth === 0) {
            return substr($template, $start, $at - $start + 1);
        }
    }
    fwrite(STDERR, "function $name is not closed\n");
    exit(1);
}

// The ranges function reads the template's constant; here each case's table stands in it.
$code = function_text($template, 'daverova_label_ranges') . function_text($template, 'daverova_page_count');
$code = str_replace('DAVEROVA_LABELS', '$GLOBALS[\'daverova_labels\']', $code);
eval($code . function_text($template, 'daverova_roman') . function_text($template, 'daverova_label'));

$failed = 0;
$cases = 0;
foreach (file("$source/tests/core/label_cases.tsv", FILE_IGNORE_NEW_LINES) as $i => $line) {
    if ($line === '' || $line[0] === '#') {
        continue;
    }
    $cases++;
    [, $table, $page, $label, $shown] = explode("\t", $line);
    $GLOBALS['daverova_labels'] = $table;
    $got = daverova_label(daverova_label_ranges(), (int) $page);
    // The skin writes the label into the page as daverova does; the reader sees it decoded.
    if ($got !== $label || html_entity_decode($got, ENT_QUOTES | ENT_HTML5, 'UTF-8') !== $shown) {
        $failed++;
        fwrite(STDERR, 'label_cases.tsv:' . ($i + 1) . ": page $page of \"$table\": got \"$got\", want \"$label\"\n");
    }
    // The page count is the one daverova wrote at the head of the table, not the page files the
    // server finds (here, none).
    $count = (int) explode(' ', $table)[0];
    if (daverova_page_count() !== $count) {
        $failed++;
        fwrite(STDERR, 'label_cases.tsv:' . ($i + 1) . ': page count ' . daverova_page_count() . ", want $count\n");
    }
}
if ($cases < 30) {
    fwrite(STDERR, "only $cases cases\n");
    exit(1);
}
echo "$cases cases, $failed failed\n";
exit($failed === 0 ? 0 : 1);

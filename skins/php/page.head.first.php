<?php
// daverova PHP skin. Title bar of the reading view (pg_NNNN.head.php). The shared title bar in
// index.head.php works out from the page numbers which page links it offers, so
// page.head.php, page.head.first.php (page 1) and page.head.final.php (the last page) are the
// same file.
$daverova_bar = ['view' => 'reading', 'page' => '%%THIS%%', 'final' => '%%FINAL%%', 'label' => <<<'DAVEROVA_LABEL_END'
%%LABEL%%
DAVEROVA_LABEL_END];
include __DIR__ . '/index.head.php';

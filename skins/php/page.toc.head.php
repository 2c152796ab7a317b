<?php
// daverova PHP skin. Title bar of the contents view (pg_NNNN.toc.head.php). The shared title bar in
// index.head.php works out from the page numbers which page links it offers, so
// page.toc.head.php, page.toc.head.first.php (page 1) and page.toc.head.final.php (the last page) are the
// same file.
$daverova_bar = ['view' => 'contents', 'page' => '%%THIS%%', 'final' => '%%FINAL%%', 'label' => <<<'DAVEROVA_LABEL_END'
%%LABEL%%
DAVEROVA_LABEL_END];
include __DIR__ . '/index.head.php';

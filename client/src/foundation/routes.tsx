// The top-level route table. Every page is its own chunk, fetched the first time its route renders.
import { Navigate, Route, Routes, useLocation } from "react-router";
import { isNativeBuild } from "../desktop/buildInfo";
import { isNativeAllowed } from "./routeAccess";
import { lazyPage, type LazyPage } from "./lazyPage";
import { getToken } from "./session";

const LandingPage = lazyPage(() => import("../site/Landing"));
const Landing = LandingPage.Component;
const LoginPage = lazyPage(() => import("./auth/Login"));
const Login = LoginPage.Component;
const SignupPage = lazyPage(() => import("./auth/Signup"));
const Signup = SignupPage.Component;
const ForgotPasswordPage = lazyPage(() => import("./auth/ForgotPassword"));
const ForgotPassword = ForgotPasswordPage.Component;
const ResetPasswordPage = lazyPage(() => import("./auth/ResetPassword"));
const ResetPassword = ResetPasswordPage.Component;
const DashboardPage = lazyPage(() => import("./shell/Dashboard"));
const Dashboard = DashboardPage.Component;
const ApprovePublicPage = lazyPage(() => import("../publishing/ApprovePublic"));
const ApprovePublic = ApprovePublicPage.Component;
const BioPublicPage = lazyPage(() => import("../publishing/BioPublic"));
const BioPublic = BioPublicPage.Component;
const AdminDashboardPage = lazyPage(() => import("../admin/AdminDashboard"));
const AdminDashboard = AdminDashboardPage.Component;
const DownloadPage = lazyPage(() => import("../desktop/Download"));
const Download = DownloadPage.Component;
const ExtensionPage = lazyPage(() => import("../desktop/Extension"));
const Extension = ExtensionPage.Component;
const FeaturesPage = lazyPage(() => import("../site/Features"));
const Features = FeaturesPage.Component;
const ComparePage = lazyPage(() => import("../site/Compare"));
const Compare = ComparePage.Component;
const IntegrationsPage = lazyPage(() => import("../site/Integrations"));
const Integrations = IntegrationsPage.Component;
const WhyUsPage = lazyPage(() => import("../site/WhyUs"));
const WhyUs = WhyUsPage.Component;
const AutopilotPagePage = lazyPage(() => import("../site/AutopilotPage"));
const AutopilotPage = AutopilotPagePage.Component;
const PlatformsPage = lazyPage(() => import("../site/Platforms"));
const Platforms = PlatformsPage.Component;
const PricingPage = lazyPage(() => import("../site/Pricing"));
const Pricing = PricingPage.Component;
const PrivacyPage = lazyPage(() => import("../site/Privacy"));
const Privacy = PrivacyPage.Component;
const TermsPage = lazyPage(() => import("../site/Terms"));
const Terms = TermsPage.Component;
const SecurityPage = lazyPage(() => import("../site/Security"));
const Security = SecurityPage.Component;
const AboutPage = lazyPage(() => import("../site/About"));
const About = AboutPage.Component;
const HowItWorksPage = lazyPage(() => import("../site/HowItWorks"));
const HowItWorks = HowItWorksPage.Component;
const SitemapPagePage = lazyPage(() => import("../site/SitemapPage"));
const SitemapPage = SitemapPagePage.Component;
const ContactPage = lazyPage(() => import("../site/Contact"));
const Contact = ContactPage.Component;
const CareersPage = lazyPage(() => import("../site/Careers"));
const Careers = CareersPage.Component;
const BlogPage = lazyPage(() => import("../site/Blog"));
const Blog = BlogPage.Component;
const BlogPostPage = lazyPage(() => import("../site/BlogPost"));
const BlogPost = BlogPostPage.Component;
const ChangelogPage = lazyPage(() => import("../site/Changelog"));
const Changelog = ChangelogPage.Component;
const HelpCenterPage = lazyPage(() => import("../site/HelpCenter"));
const HelpCenter = HelpCenterPage.Component;
const ToolsPage = lazyPage(() => import("../site/Tools"));
const Tools = ToolsPage.Component;
const ToolPage = lazyPage(() => import("../site/Tool"));
const Tool = ToolPage.Component;
const NotFoundPage = lazyPage(() => import("./NotFound"));
const NotFound = NotFoundPage.Component;

/** The page a path opens first, so start-up can fetch it before the first render. */
export function pageForPath(path: string): LazyPage<object> | null {
  if (path === "/app" || path.startsWith("/app/")) return getToken() ? DashboardPage : null;
  const table: Record<string, LazyPage<object>> = {
    "/login": LoginPage,
    "/signup": SignupPage,
    "/forgot-password": ForgotPasswordPage,
    "/reset-password": ResetPasswordPage,
  };
  return table[path] ?? null;
}

/** The workspace needs a session; without one the visit ends at /login with no way Back. */
function RequireSession() {
  return getToken() ? <Dashboard /> : <Navigate to="/login" replace />;
}

export function AppRoutes() {
  const { pathname } = useLocation();
  const native = isNativeBuild();
  // Checked while rendering, so a page that the native build does not offer never starts loading.
  if (native && !isNativeAllowed(pathname)) return <Navigate to="/app" replace />;
  return (
    <Routes>
      <Route path="/" element={native ? <Navigate to="/app" replace /> : <Landing />} />
      <Route path="/login" element={<Login />} />
      <Route path="/signup" element={<Signup />} />
      <Route path="/forgot-password" element={<ForgotPassword />} />
      <Route path="/reset-password" element={<ResetPassword />} />
      <Route path="/app/*" element={<RequireSession />} />
      <Route path="/approve/:token" element={<ApprovePublic />} />
      <Route path="/bio/:slug" element={<BioPublic />} />
      <Route path="/admin" element={<AdminDashboard />} />
      <Route path="/download" element={<Download />} />
      <Route path="/features" element={<Features />} />
      <Route path="/compare" element={<Compare />} />
      <Route path="/extension" element={<Extension />} />
      <Route path="/integrations" element={<Integrations />} />
      <Route path="/why-us" element={<WhyUs />} />
      <Route path="/autopilot" element={<AutopilotPage />} />
      <Route path="/platforms" element={<Platforms />} />
      <Route path="/pricing" element={<Pricing />} />
      <Route path="/privacy" element={<Privacy />} />
      <Route path="/terms" element={<Terms />} />
      <Route path="/security" element={<Security />} />
      <Route path="/about" element={<About />} />
      <Route path="/how-it-works" element={<HowItWorks />} />
      <Route path="/sitemap" element={<SitemapPage />} />
      <Route path="/contact" element={<Contact />} />
      <Route path="/careers" element={<Careers />} />
      <Route path="/blog" element={<Blog />} />
      <Route path="/blog/:slug" element={<BlogPost />} />
      <Route path="/changelog" element={<Changelog />} />
      <Route path="/help" element={<HelpCenter />} />
      <Route path="/tools" element={<Tools />} />
      <Route path="/tools/:slug" element={<Tool />} />
      <Route path="*" element={<NotFound />} />
    </Routes>
  );
}
